// The desktop MCP server driven by the official MCP TypeScript SDK over WebSocket.
// Runs the small native test server (the real server with a fake page that answers every bridge
// call with {method, args}); MCP_TEST_SERVER names its binary.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import path from 'node:path';
import { WebSocket } from 'ws';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { WebSocketClientTransport } from '@modelcontextprotocol/sdk/client/websocket.js';

// Node 20 has no global WebSocket; the SDK's transport expects one.
globalThis.WebSocket ??= WebSocket;

const here = path.dirname(fileURLToPath(import.meta.url));
const serverBinary =
  process.env.MCP_TEST_SERVER ??
  path.resolve(here, '../../../build/apps/desktop/tests/mcp/mcp_test_server');

let server;
let client;

function startServer() {
  return new Promise((resolve, reject) => {
    if (!existsSync(serverBinary)) {
      reject(new Error(`MCP test server not built: ${serverBinary}`));
      return;
    }
    server = spawn(serverBinary, [], {
      env: { ...process.env, ZENTU_MCP_PORT: '0' },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    const timer = setTimeout(() => reject(new Error('MCP test server did not start')), 10000);
    let out = '';
    server.stdout.on('data', (chunk) => {
      out += chunk;
      const match = /READY (\d+)/.exec(out);
      if (match) {
        clearTimeout(timer);
        resolve(Number(match[1]));
      }
    });
    server.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`MCP test server exited with ${code}`));
    });
  });
}

before(async () => {
  const port = await startServer();
  client = new Client({ name: 'zentu-sdk-test', version: '1.0.0' });
  await client.connect(new WebSocketClientTransport(new URL(`ws://127.0.0.1:${port}/mcp`)));
});

after(async () => {
  await client?.close();
  server?.kill();
});

test('initialize reports the server and its protocol version', () => {
  assert.deepEqual(client.getServerVersion(), { name: 'zentu', version: '0.2.0' });
  assert.deepEqual(client.getServerCapabilities(), { tools: { listChanged: false } });
});

test('tools/list gives the 43 tools in catalogue order', async () => {
  const { tools } = await client.listTools();
  assert.equal(tools.length, 43);
  assert.equal(tools[0].name, 'health');
  assert.equal(tools[16].name, 'project_polish');
  assert.equal(tools[42].name, 'player_state');
  assert.deepEqual(tools.find((t) => t.name === 'player_seek').inputSchema.required, ['seconds']);
});

test('bridge_status answers locally with the queue snapshot', async () => {
  const result = await client.callTool({ name: 'bridge_status', arguments: {} });
  assert.equal(result.isError, undefined);
  assert.equal(result.content[0].type, 'text');
  assert.match(result.content[0].text, /^\{\n {2}"pending_count": /);
});

test('a bridge tool is answered by the page', async () => {
  const result = await client.callTool({ name: 'project_create', arguments: { name: '纪录片' } });
  assert.equal(result.isError, undefined);
  assert.deepEqual(JSON.parse(result.content[0].text), {
    args: { name: '纪录片' },
    method: 'createProject',
  });
  const seek = await client.callTool({ name: 'player_seek', arguments: { seconds: 3 } });
  assert.deepEqual(JSON.parse(seek.content[0].text), { args: { seconds: 3 }, method: 'player.seek' });
});

test('a failing tool comes back as a tool error, not a protocol error', async () => {
  const result = await client.callTool({ name: 'local_media_list', arguments: {} });
  assert.equal(result.isError, true);
  assert.equal(result.content[0].text, 'Path does not exist.');
});

test('a long call reports progress, and pings are answered while it runs', async () => {
  const progress = [];
  const started = Date.now();
  const call = client.callTool(
    { name: 'bridge_call', arguments: { method: 'sleep', args: { ms: 2500 } } },
    undefined,
    { onprogress: (p) => progress.push(p.progress), resetTimeoutOnProgress: true, timeout: 1500 },
  );
  // The call outlasts the server's idle deadline (1 s) and the client's own time-out (1.5 s,
  // reset by each progress notification).
  const pingStart = Date.now();
  await client.ping();
  assert.ok(Date.now() - pingStart < 500, 'ping waited for the call');
  const result = await call;
  assert.ok(Date.now() - started >= 2500);
  assert.deepEqual(JSON.parse(result.content[0].text).method, 'sleep');
  assert.ok(progress.length >= 3, `progress notifications: ${progress.length}`);
  for (let i = 1; i < progress.length; i += 1) assert.ok(progress[i] > progress[i - 1]);
});

test('a message of more values than one may hold is refused as its request, and the connection goes on', async () => {
  // 1.5 million empty lists in lists of 10,000 (each within its bound). The SDK writes the id after
  // the params, past where the server stops reading.
  const main = Array.from({ length: 150 }, () => Array.from({ length: 10000 }, () => []));
  await assert.rejects(client.callTool({ name: 'timeline_apply', arguments: { timeline: { main } } }), (error) => {
    assert.equal(error.code, -32600);
    assert.match(error.message, /the message holds 1500\d{3} JSON values, more than the 1000000 one message may hold/);
    return true;
  });
  assert.deepEqual(await client.ping(), {});
});
