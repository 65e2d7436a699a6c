// Paths that would block the server or reach its own standard streams, named through the official MCP SDK
// client: each is a tool error, and the server goes on answering on a clean protocol stream.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, lstatSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport, getDefaultEnvironment } from '@modelcontextprotocol/sdk/client/stdio.js';

const exe = process.env.KINORA_EXE;
assert.ok(exe, 'KINORA_EXE must name the built executable');

let client;
let stderrText = '';
let dir;
const stray = [];

before(async () => {
  const env = getDefaultEnvironment();
  for (const name of ['ASAN_OPTIONS', 'UBSAN_OPTIONS', 'LSAN_OPTIONS']) {
    if (process.env[name]) env[name] = process.env[name];
  }
  const transport = new StdioClientTransport({ command: exe, args: ['mcp'], env, stderr: 'pipe' });
  transport.stderr.on('data', (chunk) => { stderrText += chunk.toString(); });
  client = new Client({ name: 'kinora-paths-test', version: '1.0.0' });
  // Anything on the protocol stream that is not a JSON-RPC message shows up here.
  client.onerror = (error) => { stray.push(String(error)); };
  await client.connect(transport);
  dir = mkdtempSync(join(tmpdir(), 'kinora-mcp-paths-'));
  execFileSync('mkfifo', [join(dir, 'wait.kinx')]);
});

after(async () => {
  await client.close();
  rmSync(dir, { recursive: true, force: true });
  assert.equal(stderrText, '');
});

async function toolError(name, args) {
  const result = await client.callTool({ name, arguments: args });
  assert.equal(result.isError, true, `${name} ${JSON.stringify(args)} should fail: ${result.content?.[0]?.text}`);
  return result.content[0].text;
}

const own = "it is the server's own standard";

test('the server refuses to write into its own standard streams', { timeout: 10000 }, async () => {
  assert.equal(await toolError('export_diagram', { format: 'csv', output_path: '/dev/stdout' }),
    `Failed to write '/dev/stdout': ${own} output`);
  assert.equal(await toolError('export_diagram', { output_path: '/proc/self/fd/1' }),
    `Failed to write '/proc/self/fd/1': ${own} output`);
  assert.equal(await toolError('export_diagram', { format: 'csv', output_path: '/proc/self/fd/0' }),
    `Failed to write '/proc/self/fd/0': ${own} input`);
  assert.equal(await toolError('export_diagram', { output_path: '/dev/stderr' }),
    `Failed to write '/dev/stderr': ${own} error`);
  const inspected = await client.callTool({ name: 'inspect_scene', arguments: {} });
  assert.equal(inspected.isError, false);
  assert.deepEqual(stray, [], 'nothing but replies on the protocol stream');
});

test('the server refuses to read its own standard input as a scene', { timeout: 10000 }, async () => {
  assert.equal(await toolError('scene_file', { action: 'load', path: '/dev/stdin' }),
    `Failed to read '/dev/stdin': ${own} input`);
  // The requests after it are still requests.
  assert.deepEqual(await client.ping(), {});
});

test('a FIFO is refused at once for reading and for writing', { timeout: 10000 }, async () => {
  const fifo = join(dir, 'wait.kinx');
  const waits = 'it is a FIFO or pipe, which would keep the server waiting';
  assert.equal(await toolError('scene_file', { action: 'load', path: fifo }), `Failed to read '${fifo}': ${waits}`);
  assert.equal(await toolError('scene_file', { action: 'save', path: fifo }), `Failed to write '${fifo}': ${waits}`);
  assert.equal(await toolError('export_diagram', { output_path: fifo }), `Failed to write '${fifo}': ${waits}`);
  assert.ok(lstatSync(fifo).isFIFO());
  assert.deepEqual(await client.ping(), {});
});

test('a device that never ends is refused before reading, and the next request is answered at once',
  { timeout: 20000 }, async () => {
    const device = 'it is a device, which could keep the server waiting';
    for (const path of ['/dev/zero', '/dev/urandom']) {
      const start = Date.now();
      assert.equal(await toolError('scene_file', { action: 'load', path }), `Failed to read '${path}': ${device}`);
      assert.deepEqual(await client.ping(), {});
      // Reading to the limit took seconds; a refusal takes milliseconds, and a busy machine has room.
      assert.ok(Date.now() - start < 5000, `${path} took ${Date.now() - start} ms`);
    }
  });
