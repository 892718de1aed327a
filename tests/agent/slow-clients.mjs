// Measures whether the agent keeps answering its health check while many clients send their request
// headers slowly. Usage: node slow-clients.mjs <server.mjs> [connections] [seconds] [fd limit]
import { spawn } from 'node:child_process';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { connect, createServer } from 'node:net';
import { request } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const [script, connections = '400', seconds = '40', fdLimit = '256'] = process.argv.slice(2);

const port = await new Promise((resolve) => {
  const probe = createServer().listen(0, '127.0.0.1', () => {
    const { port: free } = probe.address();
    probe.close(() => resolve(free));
  });
});
const folder = mkdtempSync(join(tmpdir(), 'slow-clients-'));
writeFileSync(join(folder, 'config.json'), JSON.stringify({ port }));
const agent = spawn('/bin/sh', ['-c', `ulimit -n ${fdLimit} && exec "$0" "$1"`, process.execPath, script], {
  env: { ...process.env, KELVANE_CONFIG: join(folder, 'config.json'), KELVANE_APP_VERSION: '1.0.0' },
  stdio: ['ignore', 'ignore', 'pipe'],
});
let agentError = '';
agent.stderr.on('data', (chunk) => { agentError += chunk; });
let agentExit = null;
agent.on('exit', (code, signal) => { agentExit = signal ?? code; });

function health() {
  const started = Date.now();
  return new Promise((resolve) => {
    const req = request({ host: '127.0.0.1', port, path: '/api/health', timeout: 2000, agent: false,
      headers: { Host: `127.0.0.1:${port}` } }, (res) => {
      res.resume();
      res.on('end', () => resolve({ ok: res.statusCode === 200, ms: Date.now() - started, why: `${res.statusCode}` }));
    });
    req.on('timeout', () => req.destroy(new Error('timeout')));
    req.on('error', (error) => resolve({ ok: false, ms: Date.now() - started, why: error.code ?? error.message }));
    req.end();
  });
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
for (let i = 0; i < 100 && !(await health()).ok; i++) await sleep(100);

const sockets = [];
let closedByServer = 0;
for (let i = 0; i < Number(connections); i++) {
  const socket = connect(port, '127.0.0.1');
  socket.on('error', () => {});
  socket.on('close', () => { closedByServer++; });
  socket.write(`GET /api/health HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n`);
  sockets.push(socket);
}
// Each slow client adds one header line every few seconds and never finishes its request.
const drip = setInterval(() => { for (const s of sockets) if (!s.destroyed) s.write(`X-Slow: ${Date.now()}\r\n`); }, 5000);

const results = [];
const end = Date.now() + Number(seconds) * 1000;
while (Date.now() < end) {
  const result = await health();
  results.push(result);
  await sleep(Math.max(0, 1000 - result.ms));
}
clearInterval(drip);
for (const s of sockets) s.destroy();
agent.kill('SIGTERM');
const ok = results.filter((r) => r.ok);
const failures = {};
for (const r of results.filter((r) => !r.ok)) failures[r.why] = (failures[r.why] ?? 0) + 1;
const firstOk = results.findIndex((r) => r.ok);
console.log(JSON.stringify({ connections: Number(connections), fdLimit: Number(fdLimit), seconds: Number(seconds),
  probes: results.length, answered: ok.length, failures, firstAnsweredProbe: firstOk,
  maxAnsweredMs: ok.length ? Math.max(...ok.map((r) => r.ms)) : null,
  slowClientsClosedByServer: closedByServer, agentExitedDuringRun: agentExit, agentError: agentError.trim() }));
