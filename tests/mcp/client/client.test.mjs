// Drives `kinora-physics mcp` with the official MCP TypeScript SDK client, as an agent would.
// The executable comes from KINORA_EXE (set by CTest).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport, getDefaultEnvironment } from '@modelcontextprotocol/sdk/client/stdio.js';
import { McpError } from '@modelcontextprotocol/sdk/types.js';
import Ajv from 'ajv';

const exe = process.env.KINORA_EXE;
assert.ok(exe, 'KINORA_EXE must name the built executable');

const toolOrder = [
  'list_presets', 'load_preset', 'new_scene', 'inspect_scene', 'set_world_settings', 'add_body',
  'update_body', 'remove_object', 'add_constraint', 'add_force', 'add_fluid', 'step_simulation',
  'reset_simulation', 'export_diagram', 'scene_file',
];

let client;
let transport;
let stderrText = '';

function sanitizerEnv() {
  const env = getDefaultEnvironment();
  for (const name of ['ASAN_OPTIONS', 'UBSAN_OPTIONS', 'LSAN_OPTIONS']) {
    if (process.env[name]) env[name] = process.env[name];
  }
  return env;
}

before(async () => {
  transport = new StdioClientTransport({ command: exe, args: ['mcp'], env: sanitizerEnv(), stderr: 'pipe' });
  transport.stderr.on('data', (chunk) => { stderrText += chunk.toString(); });
  client = new Client({ name: 'kinora-sdk-test', version: '1.0.0' });
  await client.connect(transport);
});

after(async () => {
  await client.close();
  assert.equal(stderrText, '', 'the server writes nothing to standard error');
});

export async function callJson(name, args = {}) {
  const result = await client.callTool({ name, arguments: args });
  assert.equal(result.isError, false, `${name} failed: ${result.content?.[0]?.text}`);
  assert.equal(result.content.length, 1);
  assert.equal(result.content[0].type, 'text');
  return JSON.parse(result.content[0].text);
}

test('initialize names the server and its capabilities', () => {
  assert.deepEqual(client.getServerVersion(), { name: 'kinora-physics', version: '0.14.2' });
  const caps = client.getServerCapabilities();
  assert.deepEqual(caps, { resources: {}, tools: {} });
  assert.match(client.getInstructions(), /^Kinora Physics 2D school mechanics studio \(XPBD\)\./);
});

test('fifteen tools in catalogue order, each with a valid JSON Schema', async () => {
  const { tools } = await client.listTools();
  assert.deepEqual(tools.map((t) => t.name), toolOrder);
  const ajv = new Ajv({ strict: true, allErrors: true });
  for (const t of tools) {
    assert.deepEqual(Object.keys(t).sort(), ['description', 'inputSchema', 'name']);
    assert.equal(t.inputSchema.type, 'object');
    assert.ok(ajv.validateSchema(t.inputSchema), `${t.name}: ${ajv.errorsText(ajv.errors)}`);
    assert.doesNotThrow(() => ajv.compile(t.inputSchema), t.name);
  }
  const byName = Object.fromEntries(tools.map((t) => [t.name, t.inputSchema]));
  assert.deepEqual(byName.add_constraint.required, ['kind', 'a', 'b']);
  assert.deepEqual(byName.add_constraint.properties.a, byName.add_constraint.properties.b);
  assert.equal(Object.keys(byName.add_body.properties).length, 28);
  // A schema accepts what the tool takes and refuses a wrong type.
  const addBody = ajv.compile(byName.add_body);
  assert.ok(addBody({ kind: 'polygon', vertices: [[0, 0], [1, 0], [0, 1]] }));
  assert.ok(!addBody({ kind: 'polygon', vertices: [[0, 0, 1]] }));
  assert.ok(!addBody({ x: 1 }), 'kind is required');
});

test('list_presets returns the twenty built-in presets', async () => {
  const { presets } = await callJson('list_presets');
  assert.equal(presets.length, 20);
  assert.equal(presets[0].slug, 'inclined-pulley');
  for (const slug of ['atwood', 'archimedes', 'polygons', 'blank']) {
    assert.ok(presets.some((p) => p.slug === slug), slug);
  }
  for (const p of presets) assert.deepEqual(Object.keys(p), ['slug', 'summary', 'title']);
});

test('inspect_scene describes the default scene before any step', async () => {
  const scene = await callJson('inspect_scene');
  assert.equal(scene.sim_time, 0);
  assert.ok(scene.bodies.length > 0);
  assert.equal(scene.settings.gravity, 9.81);
  for (const b of scene.bodies) {
    // Mass is area density times area, both rounded to four decimals.
    assert.ok(Math.abs(b.mass - b.density * b.area) <= 1e-3 * Math.max(1, b.mass), b.label);
    assert.ok('forces_n' in b && 'accel' in b, `${b.label} has its force report`);
  }
  const e = scene.energy;
  assert.ok(Math.abs(e.total_j - (e.kinetic_j + e.potential_grav_j + e.potential_elastic_j)) < 5e-4);
});

test('five resources, each readable', async () => {
  const { resources } = await client.listResources();
  assert.deepEqual(resources.map((r) => r.uri), [
    'kinora-physics://scene/current',
    'kinora-physics://preset/current.kinx',
    'kinora-physics://telemetry/current',
    'kinora-physics://presets',
    'kinora-physics://diagram/current.svg',
  ]);
  const read = async (uri) => {
    const { contents } = await client.readResource({ uri });
    assert.equal(contents.length, 1);
    assert.equal(contents[0].uri, uri);
    assert.equal(contents[0].mimeType, resources.find((r) => r.uri === uri).mimeType);
    return contents[0].text;
  };
  const scene = JSON.parse(await read('kinora-physics://scene/current'));
  assert.ok(Array.isArray(scene.bodies) && scene.bodies.length > 0);
  const kinx = JSON.parse(await read('kinora-physics://preset/current.kinx'));
  assert.equal(kinx.format, 'kinora-physics-preset');
  assert.equal(kinx.version, 1);
  assert.equal(kinx.app_version, '0.14.2');
  assert.deepEqual(kinx.scene, scene);
  const telemetry = JSON.parse(await read('kinora-physics://telemetry/current'));
  assert.equal(telemetry.sim_time, 0);
  assert.equal(telemetry.scene, scene.name);
  assert.equal(JSON.parse(await read('kinora-physics://presets')).length, 20);
  const svg = await read('kinora-physics://diagram/current.svg');
  assert.match(svg, /<svg[^>]*width="1100"[^>]*height="700"/);
});

test('an unknown tool is a tool error, not a protocol error', async () => {
  const result = await client.callTool({ name: 'add_Body', arguments: {} });
  assert.equal(result.isError, true);
  assert.deepEqual(result.content, [{ type: 'text', text: "Unknown tool 'add_Body'" }]);
});

test('an unknown resource is a JSON-RPC error -32002', async () => {
  await assert.rejects(client.readResource({ uri: 'kinora-physics://presets/' }), (err) => {
    assert.ok(err instanceof McpError);
    assert.equal(err.code, -32002);
    assert.match(err.message, /Unknown resource URI: kinora-physics:\/\/presets\//);
    return true;
  });
});
