// Builds a scene from nothing through the official MCP SDK client, runs it and checks the physics against
// closed forms, then exports, saves, reloads, removes and resets it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport, getDefaultEnvironment } from '@modelcontextprotocol/sdk/client/stdio.js';
import { lampWall } from '../../support/lamp_wall.mjs';

const exe = process.env.KINORA_EXE;
assert.ok(exe, 'KINORA_EXE must name the built executable');
const g = 9.81;

let client;
let stderrText = '';
let dir;

before(async () => {
  const env = getDefaultEnvironment();
  for (const name of ['ASAN_OPTIONS', 'UBSAN_OPTIONS', 'LSAN_OPTIONS']) {
    if (process.env[name]) env[name] = process.env[name];
  }
  const transport = new StdioClientTransport({ command: exe, args: ['mcp'], env, stderr: 'pipe' });
  transport.stderr.on('data', (chunk) => { stderrText += chunk.toString(); });
  client = new Client({ name: 'kinora-scene-test', version: '1.0.0' });
  await client.connect(transport);
  dir = mkdtempSync(join(tmpdir(), 'kinora-mcp-'));
});

after(async () => {
  await client.close();
  rmSync(dir, { recursive: true, force: true });
  assert.equal(stderrText, '');
});

async function call(name, args = {}) {
  const result = await client.callTool({ name, arguments: args });
  assert.equal(result.isError, false, `${name}: ${result.content?.[0]?.text}`);
  return JSON.parse(result.content[0].text);
}

async function callError(name, args) {
  const result = await client.callTool({ name, arguments: args });
  assert.equal(result.isError, true, `${name} should fail`);
  return result.content[0].text;
}

const byLabel = (bodies, label) => bodies.find((b) => b.label === label);
// The body records without the force report of the last frame, which a reload rebuilds from rest.
const withoutReports = (bodies) => bodies.map(({ forces_n, accel, ...rest }) => rest);

test('a scene built, run, exported, saved, reloaded, edited and reset through the SDK', async () => {
  await call('new_scene', { name: 'SDK lab' });
  // Atwood machine: 1 kg and 3 kg boxes over a fixed pulley.
  const pulley = (await call('add_body', { kind: 'pulley', x: 0, y: 6, radius: 0.5 })).body;
  await call('add_body', { kind: 'box', label: 'light', x: -0.5, y: 3, width: 0.4, height: 0.4, mass: 1 });
  await call('add_body', { kind: 'box', label: 'heavy', x: 0.5, y: 3, width: 0.4, height: 0.4, mass: 3 });
  const cable = (await call('add_constraint', {
    kind: 'cable', a: { body_label: 'light', local_y: 0.2 }, b: { body_label: 'heavy', local_y: 0.2 },
    pulleys: [{ body_id: pulley.id, side: -1 }],
  })).cable;
  assert.ok(Math.abs(cable.length - (2.8 + 2.8 + Math.PI * 0.5)) < 1e-6, `cable length ${cable.length}`);
  // A 2 kg mass on a 50 N/m spring, released at the spring's rest length.
  await call('add_body', { kind: 'ball', label: 'bob', x: 5, y: 5, radius: 0.2, mass: 2 });
  const spring = (await call('add_constraint', {
    kind: 'spring', a: { x: 5, y: 7 }, b: { body_label: 'bob' }, k: 50,
  })).spring;
  assert.equal(spring.rest_length, 2);
  // A floating wooden block with a steady sideways push, far from the rest.
  await call('add_fluid', { x: -8, y: 1.5, width: 4, height: 3 });
  await call('add_body', { kind: 'box', label: 'raft', x: -8, y: 2.5, width: 1, height: 0.5, material: 'wood' });
  const force = (await call('add_force', { body_label: 'raft', magnitude: 1.5, angle_deg: 0 })).force;
  assert.equal(force.label, 'F1');
  const start = await call('inspect_scene');
  assert.equal(start.bodies.length, 6);

  // a = g (m2 - m1) / (m1 + m2); the heavy box moves down, v = a t.
  let t = await call('step_simulation', { duration: 0.5 });
  assert.equal(t.sim_time, 0.5);
  const a = g * (3 - 1) / (3 + 1);
  const heavy = byLabel(t.dynamic_bodies, 'heavy');
  assert.ok(Math.abs(heavy.vel[1] + a * 0.5) < 0.05 * a * 0.5, `heavy vy ${heavy.vel[1]}, expected ${-a * 0.5}`);
  assert.ok(Math.abs(t.cables[0].tension_n - 2 * 1 * 3 * g / 4) < 0.05 * 14.715, `tension ${t.cables[0].tension_n}`);
  t = await call('step_simulation', { duration: 1.5 });
  assert.equal(t.sim_time, 2);
  const atTwo = await call('inspect_scene');
  const raft = byLabel(atTwo.bodies, 'raft');
  assert.ok(raft.forces_n.buoyancy[1] > 0 && Math.abs(raft.forces_n.applied[0] - 1.5) < 1e-9);

  // The spring period T = 2π √(m / k) from the bob's recorded vertical velocity.
  const csv = await call('export_diagram', { format: 'csv' });
  const lines = csv.content.trimEnd().split('\n');
  assert.equal(lines[0], 't_s,body_id,label,x_m,y_m,vx_ms,vy_ms,speed_ms,accel_ms2,Ek_J,Ep_J');
  assert.equal(lines.length, 1 + 4 * 120, 'one row per frame of each of the four dynamic bodies');
  const bob = lines.slice(1).map((l) => l.split(',')).filter((c) => c[2] === 'bob').map((c) => [+c[0], +c[6]]);
  let period;
  for (let i = 1; i < bob.length; i++) {
    if (bob[i - 1][0] > 0.2 && bob[i - 1][1] > 0 && bob[i][1] <= 0) { period = bob[i][0]; break; }
  }
  const expected = 2 * Math.PI * Math.sqrt(2 / 50);
  assert.ok(period && Math.abs(period - expected) < 0.03 * expected, `period ${period}, expected ${expected}`);

  // The diagram is well-formed XML, inline and on disk.
  const svgPath = join(dir, 'fbd.svg');
  const written = await call('export_diagram', { output_path: svgPath });
  assert.equal(written.format, 'svg');
  const lint = spawnSync('xmllint', ['--noout', svgPath], { encoding: 'utf8' });
  assert.equal(lint.status, 0, lint.stderr);
  const inline = await call('export_diagram', {});
  writeFileSync(join(dir, 'inline.svg'), inline.content);
  assert.equal(spawnSync('xmllint', ['--noout', join(dir, 'inline.svg')]).status, 0);
  assert.equal(inline.bytes, written.bytes);

  const saved = await call('scene_file', { action: 'save', path: join(dir, 'lab') });
  assert.deepEqual(saved, { bytes: saved.bytes, format: 'kinx', saved: join(dir, 'lab.kinx') });

  // Reset returns to the scene as it stood when stepping began.
  const reset = await call('reset_simulation');
  assert.equal(reset.sim_time, 0);
  assert.deepEqual(withoutReports(reset.scene.bodies), withoutReports(start.bodies));

  // Loading the saved file gives back the scene at 2 s, at a new time 0.
  const loaded = await call('scene_file', { action: 'load', path: join(dir, 'lab.kinx') });
  assert.equal(loaded.scene.sim_time, 0);
  assert.deepEqual(withoutReports(loaded.scene.bodies), withoutReports(atTwo.bodies));
  for (const list of ['springs', 'cables', 'forces', 'fluids', 'rods', 'pins', 'settings', 'name']) {
    assert.deepEqual(loaded.scene[list], atTwo[list], list);
  }

  // Removing the heavy box takes the cable that ends on it and nothing else.
  const removed = await call('remove_object', { kind: 'body', label: 'HEAVY' });
  assert.equal(removed.removed.kind, 'body');
  const after = await call('inspect_scene');
  assert.equal(after.bodies.length, 5);  // ground, pulley, light, bob, raft
  assert.deepEqual(after.cables, []);
  assert.equal(after.springs.length, 1);
  assert.equal(after.forces.length, 1);
  assert.match(await callError('remove_object', { kind: 'cable', id: cable.id }), /^Cable \d+ not found$/);
});

test('argument errors come back as tool errors with their texts', async () => {
  assert.equal(await callError('step_simulation', { duration: 121 }), '`duration` must be in (0, 120] seconds');
  assert.equal(await callError('add_body', { kind: 'box', x: 'left' }), '`x` must be a finite number');
  assert.equal(await callError('add_constraint', { kind: 'chain', a: { x: 0, y: 0 } }), 'Missing anchor `b`');
  assert.equal(await callError('export_diagram', { format: 'pdf' }), "Unknown export format 'pdf'. Expected svg or csv.");
  assert.equal(await callError('load_preset', { slug: 'nope' }), "Unknown preset 'nope'. Call list_presets for valid slugs.");
  const loaded = await call('load_preset', { slug: 'Atwood' });
  assert.equal(loaded.loaded_preset, 'atwood');
});

test('a run that cannot go on ends step_simulation with a tool error that says why', async () => {
  await call('load_preset', { slug: 'blank' });
  const { content } = await call('scene_file', { action: 'export_preset' });
  const base = JSON.parse(content);
  const ground = base.scene.bodies[0];
  const cases = [
    {
      name: 'a circuit box too large to solve',
      edit: (scene) => {
        scene.circuits.push({
          id: scene.next_id, label: 'Lamp wall', pos: { x: 0, y: 3 }, schematic: lampWall(72, 1),
          in_links: [], mounted_body: null,
        });
      },
      text: "circuit box 'Lamp wall' is too large to solve: its 5188 nodes would need more than 16777216 " +
        'matrix entries or 16777216 elimination steps',
    },
    {
      name: 'a ball whose energy is no longer finite',
      edit: (scene) => {
        scene.bodies.push({
          ...ground, id: scene.next_id, label: 'Ball', shape: { Circle: { radius: -1e308 } }, pos: { x: 0, y: 2 },
          is_static: false, mass: 1,
        });
      },
      text: "the simulation diverged: the energy of body 'Ball' is no longer finite at t = 0.017 s",
    },
  ];
  for (const c of cases) {
    const doc = structuredClone(base);
    c.edit(doc.scene);
    doc.scene.next_id += 1;
    await call('scene_file', { action: 'import_preset', content: JSON.stringify(doc) });
    assert.equal(await callError('step_simulation', { duration: 1 }), c.text, c.name);
    // The run stopped after the frame that showed it, and the server answers on.
    assert.equal((await call('inspect_scene')).sim_time, 0.0167, c.name);
  }
  // A scene that can run steps as before.
  await call('load_preset', { slug: 'blank' });
  assert.equal((await call('step_simulation', { duration: 0.5 })).sim_time, 0.5);
});
