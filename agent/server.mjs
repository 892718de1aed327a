// The Kelvane background agent: reads its configuration, listens on the loopback interface and answers
// the application's health check. Started by launchd with KELVANE_CONFIG and KELVANE_APP_VERSION set.
import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';

const DEFAULT_PORT = 47821;
const HOST = '127.0.0.1';

function fail(reason) {
  process.stderr.write(`kelvane-agent: ${reason}\n`);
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

const server = createServer((request, response) => {
  if (pathOf(request) !== '/api/health') {
    sendJson(response, 404, { error: 'not found' });
  } else if (request.method !== 'GET' && request.method !== 'HEAD') {
    response.setHeader('Allow', 'GET, HEAD');
    sendJson(response, 405, { error: 'method not allowed' });
  } else {
    sendJson(response, 200, { status: 'ok', appVersion, startedAt });
  }
});

server.on('error', (error) => {
  if (error.code === 'EADDRINUSE') {
    fail(`port ${port} on ${HOST} is already in use`);
  }
  fail(`cannot listen on ${HOST}:${port}: ${error.code ?? error.message}`);
});

server.listen(port, HOST, () => {
  process.stdout.write(`kelvane-agent: version ${appVersion || '(unset)'} listening on http://${HOST}:${port}\n`);
});

function shutDown(signal) {
  process.stdout.write(`kelvane-agent: ${signal} received, shutting down\n`);
  server.close(() => process.exit(0));
  // Idle keep-alive connections would otherwise hold the server open.
  server.closeAllConnections();
}

process.once('SIGTERM', shutDown);
process.once('SIGINT', shutDown);
