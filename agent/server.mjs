// The Kelvane background agent: reads its configuration, listens on the loopback interface and answers
// the application's health check. Started by launchd with KELVANE_CONFIG and KELVANE_APP_VERSION set.
//
// Every log line starts with an ISO 8601 time stamp, so the application can tell the lines of the start
// it is waiting for from those of earlier runs. The health answer carries the process id, so the
// application can tell its own agent from another program on the same port.
import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';

const DEFAULT_PORT = 47821;
const HOST = '127.0.0.1';

// Other local users and web pages can reach a loopback port too; these bound what a slow or idle client
// can hold. At most MAX_CONNECTIONS sockets stay open (well below the 256 descriptors a process may get),
// and when a new one arrives at the cap the oldest one that is not being answered makes room, so a
// crowd of clients that never finish their request cannot lock the application's health check out.
const MAX_CONNECTIONS = 100;
const HEADERS_TIMEOUT_MS = 5_000;
const REQUEST_TIMEOUT_MS = 10_000;
const KEEP_ALIVE_TIMEOUT_MS = 5_000;
const IDLE_SOCKET_TIMEOUT_MS = 30_000;
const TIMEOUT_CHECK_INTERVAL_MS = 1_000;

function log(stream, message) {
  stream.write(`${new Date().toISOString()} kelvane-agent: ${message}\n`);
}

function fail(reason) {
  log(process.stderr, reason);
  process.exit(1);
}

function readConfig() {
  const path = process.env.KELVANE_CONFIG;
  if (!path) {
    fail('KELVANE_CONFIG is not set');
  }
  let text;
  try {
    text = readFileSync(path, 'utf8');
  } catch (error) {
    fail(`cannot read the configuration ${path}: ${error.code ?? error.message}`);
  }
  let config;
  try {
    config = JSON.parse(text);
  } catch {
    // The parser's own message quotes the file's text, which may hold the access token.
    fail(`the configuration ${path} is not valid JSON`);
  }
  if (config === null || typeof config !== 'object' || Array.isArray(config)) {
    fail(`the configuration ${path} is not a JSON object`);
  }
  return config;
}

// The application asks for the health check on the same port: the configured one when "port" is a whole
// number, 47821 otherwise. A whole number that no socket can use is refused rather than replaced, so the
// two never disagree.
function portOf(config, path) {
  const port = config.port;
  if (!Number.isInteger(port)) {
    return DEFAULT_PORT;
  }
  if (port < 1 || port > 65535) {
    fail(`the port ${port} in the configuration ${path} is not between 1 and 65535`);
  }
  return port;
}

function sendJson(response, status, body) {
  response.writeHead(status, {
    'Content-Type': 'application/json; charset=utf-8',
    'Cache-Control': 'no-store',
  });
  response.end(`${JSON.stringify(body)}\n`);
}

const config = readConfig();
const port = portOf(config, process.env.KELVANE_CONFIG);
const appVersion = process.env.KELVANE_APP_VERSION ?? '';
const startedAt = new Date().toISOString();

function pathOf(request) {
  try {
    return new URL(request.url ?? '/', 'http://localhost').pathname;
  } catch {
    return null;
  }
}

// A web page can reach a loopback port through a name that it controls and that resolves to 127.0.0.1
// (DNS rebinding); such a request names a host of its own. 421 (Misdirected Request) says that this
// server does not serve that host, which is the case, rather than that the client lacks a permission.
const allowedHosts = new Set([`localhost:${port}`, `${HOST}:${port}`]);
if (port === 80) {
  allowedHosts.add('localhost').add(HOST);
}

// Tailscale Serve forwards other devices' requests with the name they used, this machine's MagicDNS
// name under ts.net. Nobody outside Tailscale can point such a name at 127.0.0.1, so it is no way in for
// a page on this machine.
const tailnetName = /^([a-z0-9]([a-z0-9-]{0,61}[a-z0-9])?\.)+ts\.net(:(443|[1-9][0-9]{0,4}))?$/;

function isAddressedToUs(request) {
  const host = request.headers.host;
  if (typeof host !== 'string') {
    return false;
  }
  const name = host.toLowerCase();
  return allowedHosts.has(name) || tailnetName.test(name);
}

const server = createServer(
  {
    headersTimeout: HEADERS_TIMEOUT_MS,
    requestTimeout: REQUEST_TIMEOUT_MS,
    keepAliveTimeout: KEEP_ALIVE_TIMEOUT_MS,
    connectionsCheckingInterval: TIMEOUT_CHECK_INTERVAL_MS,
  },
  (request, response) => answer(request, response),
);
server.setTimeout(IDLE_SOCKET_TIMEOUT_MS, (socket) => socket.destroy());

// Open sockets in the order they arrived, each with the number of its responses still being sent.
const openConnections = new Map();

function answer(request, response) {
  const socket = request.socket;
  if (openConnections.has(socket)) {
    openConnections.set(socket, openConnections.get(socket) + 1);
  }
  response.once('close', () => {
    if (openConnections.has(socket)) {
      openConnections.set(socket, openConnections.get(socket) - 1);
    }
  });
  if (!isAddressedToUs(request)) {
    sendJson(response, 421, { error: 'misdirected request' });
  } else if (pathOf(request) !== '/api/health') {
    sendJson(response, 404, { error: 'not found' });
  } else if (request.method !== 'GET' && request.method !== 'HEAD') {
    response.setHeader('Allow', 'GET, HEAD');
    sendJson(response, 405, { error: 'method not allowed' });
  } else {
    sendJson(response, 200, { status: 'ok', appVersion, startedAt, pid: process.pid });
  }
}

function makeRoomForOneMore() {
  for (const [socket, answering] of openConnections) {
    if (answering === 0) {
      openConnections.delete(socket);
      socket.destroy();
      return true;
    }
  }
  return false;
}

server.on('connection', (socket) => {
  if (openConnections.size >= MAX_CONNECTIONS && !makeRoomForOneMore()) {
    socket.destroy();
    return;
  }
  openConnections.set(socket, 0);
  socket.once('close', () => openConnections.delete(socket));
});

let listening = false;
let lastAcceptErrorLoggedAt = 0;
const ACCEPT_ERROR_LOG_INTERVAL_MS = 60_000;

server.on('error', (error) => {
  if (listening) {
    // Running out of descriptors while accepting costs that one connection, not the agent; the log says
    // so at most once a minute, so that a flood cannot fill the disk.
    const now = Date.now();
    if (now - lastAcceptErrorLoggedAt >= ACCEPT_ERROR_LOG_INTERVAL_MS) {
      lastAcceptErrorLoggedAt = now;
      log(process.stderr, `cannot accept a connection: ${error.code ?? error.message}`);
    }
    return;
  }
  if (error.code === 'EADDRINUSE') {
    fail(`port ${port} on ${HOST} is already in use`);
  }
  fail(`cannot listen on ${HOST}:${port}: ${error.code ?? error.message}`);
});

server.listen(port, HOST, () => {
  listening = true;
  const version = appVersion || '(unset)';
  log(process.stdout, `version ${version} listening on http://${HOST}:${port} as process ${process.pid}`);
});

function shutDown(signal) {
  log(process.stdout, `${signal} received, shutting down`);
  server.close(() => process.exit(0));
  // Idle keep-alive connections would otherwise hold the server open.
  server.closeAllConnections();
}

process.once('SIGTERM', shutDown);
process.once('SIGINT', shutDown);
