// The dock's tools, selection, the drawer's fields, delete and undo, driven with mouse and keyboard.
import assert from "node:assert/strict";
import { after, afterEach, before, describe, it } from "node:test";
import { acting, checkClean, framesAnswered, missingCommands, shoot, Studio } from "./harness.mjs";

let studio;
let page;
let missing = [];
before(async () => {
    studio = await Studio.start();
    missing = await missingCommands(studio, ["create_shape_cmd", "create_link_cmd", "create_electric_cmd", "hit_test_cmd", "select_item_cmd", "update_selected_cmd", "move_body_cmd", "delete_selected_cmd"]);
});
const needsCommands = (t) => {
    if (missing.length) t.skip(`needs ${missing.join(", ")}`);
    return missing.length > 0;
};
after(async () => { await studio.stop(); });
afterEach(() => { if (page) checkClean(page, assert); });
const act = (cmd, action) => acting(page, cmd, action);


const tool = (id) => page.click(`#left-dock .tool-btn[data-tool="${id}"]`);
const tab = (name) => page.click(`#seg-right-tab [data-rtab="${name}"]`);

async function drag(a, b) {
    await page.mouse.move(a[0], a[1]);
    await page.mouse.down();
    await page.mouse.move((a[0] + b[0]) / 2, (a[1] + b[1]) / 2, { steps: 3 });
    await page.mouse.move(b[0], b[1], { steps: 3 });
    await page.mouse.up();
}

async function click(p) {
    await page.mouse.click(p[0], p[1]);
}

async function outliner() {
    await tab("outliner");
    return page.$$eval("#drawer-body .outliner-item", (items) =>
        items.map((i) => `${i.children[0].textContent} | ${i.children[1].textContent}`));
}

async function blankScene() {
    page = await studio.open();
    await tab("world");
    await act("clear_scene_cmd", () => page.click("#w-clear"));
    assert.deepEqual(await outliner(), ["⚓ Ground | Box"]);
}

// Screen points (CSS px) on the blank scene, whose ground lies across the middle of the window.
const P = {
    block: [[400, 250], [480, 320]],
    ball: [600, 250],
    pulleyA: [300, 150],
    pulleyB: [1000, 150],
};

// Each creation selects what it made: the snapshot's selection names the new item.
function selected(snap) {
    const sel = snap.selection;
    assert.ok(sel, "the new item is selected");
    const lists = { Body: "bodies", Spring: "springs", Cable: "cables", Belt: "belts", Rod: "rods", Pin: "pins", Force: "forces", Fluid: "fluids", ElectricDevice: "electric_devices" };
    const rec = (snap[lists[sel.kind]] || []).find((r) => r.id === sel.id);
    assert.ok(rec, `selected ${sel.kind} ${sel.id} exists`);
    return { kind: sel.kind, rec };
}

const near = (p, q, tol, what) => assert.ok(Math.hypot(p[0] - q[0], p[1] - q[1]) <= tol, `${what}: ${JSON.stringify(p)} near ${JSON.stringify(q)}`);
const bodyNamed = (snap, label) => snap.bodies.find((b) => b.label === label);
const inBox = (p, b) => {
    const xs = b.polygon_world.map((v) => v[0]);
    const ys = b.polygon_world.map((v) => v[1]);
    return p[0] >= Math.min(...xs) && p[0] <= Math.max(...xs) && p[1] >= Math.min(...ys) && p[1] <= Math.max(...ys);
};

describe("creation tools", () => {
    it("every dock tool makes its object from mouse gestures", async (t) => {
        if (needsCommands(t)) return;
        await blankScene();
        // Every gesture must land on the canvas, not on a panel floating over it.
        const onCanvas = async (...pts) => {
            for (const [x, y] of pts) {
                const id = await page.evaluate(([px, py]) => document.elementFromPoint(px, py).id, [x, y]);
                assert.equal(id, "sim-canvas", `(${x}, ${y}) lies on the canvas`);
            }
        };
        const ballAt = () => bodyNamed(snapNow, "m3").pos;
        let snapNow = null;
        const steps = [
            ["Box", "create_shape_cmd", [P.block[0], P.block[1]], "● m2 | Box", ({ kind, rec }) => {
                assert.equal(kind, "Body");
                assert.equal(rec.shape_kind, "Box");
                assert.equal(rec.is_static, false);
                assert.ok(rec.shape_params.width > 0.35 && rec.shape_params.height > 0.35, "dragged size, not the minimum");
            }],
            ["Circle", "create_shape_cmd", [P.ball], "● m3 | Circle", ({ rec }) => {
                assert.equal(rec.shape_kind, "Circle");
                assert.equal(rec.shape_params.radius, 0.45, "a plain click makes the default radius");
            }],
            ["Ramp", "create_shape_cmd", [[700, 330], [800, 260]], "⚓ Ramp 4 | Ramp", ({ rec }) => {
                assert.equal(rec.is_static, true);
                const top = rec.polygon_world.reduce((a, b) => (b[1] > a[1] ? b : a));
                assert.ok(top[0] > rec.pos[0], "dragged left to right: the high side is on the right");
            }],
            ["Wall", "create_shape_cmd", [[840, 330], [870, 230]], "⚓ Wall 5 | Box", ({ rec }) => {
                assert.equal(rec.is_static, true);
                assert.ok(rec.shape_params.height > rec.shape_params.width, "tall as dragged");
            }],
            ["Cogwheel", "create_shape_cmd", [[200, 250]], "● Cog 12T | Cogwheel", ({ rec }) => assert.equal(rec.shape_params.teeth, 12)],
            ["Wheel", "create_shape_cmd", [[200, 340]], "● Wheel 7 | Wheel", ({ rec }) => assert.equal(rec.shape_kind, "Wheel")],
            ["Pulley", "create_shape_cmd", [P.pulleyA], "⚓ Pulley 8 | Pulley", ({ rec }) => {
                assert.equal(rec.shape_kind, "Pulley");
                assert.equal(rec.shape_params.radius, 0.38);
            }],
            ["Pulley", "create_shape_cmd", [P.pulleyB], "⚓ Pulley 9 | Pulley", ({ rec }) => assert.equal(rec.is_static, true)],
            ["Spring", "create_link_cmd", [[440, 285], P.ball], /^Spring 1 \(k=35\) \| Spring$/, ({ kind, rec }, snap) => {
                assert.equal(kind, "Spring");
                assert.ok(inBox(rec.a_world, bodyNamed(snap, "m2")), "starts on the block");
                near(rec.b_world, bodyNamed(snap, "m3").pos, 0.3, "ends on the ball");
            }],
            ["Rod", "create_link_cmd", [[500, 120], [560, 100]], /^Rod 1 \([\d.]+m\) \| Rod$/, ({ rec }) => assert.ok(rec.length > 0.15)],
            ["Pin", "create_link_cmd", [[440, 285]], "Pin 1 | Pin", ({ rec }, snap) => assert.ok(inBox(rec.world_pos, bodyNamed(snap, "m2")), "on the block")],
            ["Force", "create_link_cmd", [P.ball, [680, 250]], /^F1 \([\d.]+N\) \| Force$/, ({ rec }, snap) => {
                assert.equal(rec.body_id, bodyNamed(snap, "m3").id, "applied to the ball");
                assert.ok(Math.abs(rec.angle_deg) < 1, "pointing right as dragged");
            }],
            ["Fluid", "create_shape_cmd", [[1050, 330], [1100, 260]], "≈ Liquid 1 | ρ=2.5", ({ kind, rec }) => {
                assert.equal(kind, "Fluid");
                assert.equal(rec.density, 2.5);
            }],
            ["Electric", "create_electric_cmd", [[1000, 300]], "⚙ Motor 1 | Motor", ({ kind, rec }) => {
                assert.equal(kind, "ElectricDevice");
                assert.equal(rec.kind, "Motor");
            }],
        ];
        for (const [id, cmd, pts, expected, check] of steps) {
            await tool(id);
            await onCanvas(...pts);
            await act(cmd, () => (pts.length === 1 ? click(pts[0]) : drag(pts[0], pts[1])));
            const items = await outliner();
            const found = items.some((t) => (typeof expected === "string" ? t === expected : expected.test(t)));
            assert.ok(found, `${id}: ${expected} in ${JSON.stringify(items)}`);
            snapNow = (await studio.invoke("init_studio_cmd")).snap;
            check(selected(snapNow), snapNow);
        }

        // Free polygon: three clicks, then a click on the first point closes it.
        await tool("Polygon");
        const tri = [[900, 150], [960, 150], [960, 210]];
        await onCanvas(...tri);
        for (const p of tri) await click(p);
        assert.match(await page.textContent("#draft-pill"), /Close Polygon/);
        await act("create_shape_cmd", () => click(tri[0]));
        assert.ok((await outliner()).includes("● Poly 10 | Polygon"));
        snapNow = (await studio.invoke("init_studio_cmd")).snap;
        assert.equal(selected(snapNow).rec.polygon_world.length, 3, "the clicked triangle");

        // Cable from the block over pulley A to the ball, finished with Enter: routed over the pulley.
        await tool("Cable");
        for (const p of [[440, 285], P.pulleyA, P.ball]) await click(p);
        assert.equal(await page.textContent("#draft-pill span"), "Cable: 3 pt(s)");
        await act("create_link_cmd", () => page.keyboard.press("Enter"));
        assert.ok((await outliner()).some((t) => /^T1 \([\d.]+m\) \| Cable$/.test(t)));
        snapNow = (await studio.invoke("init_studio_cmd")).snap;
        const cable = selected(snapNow).rec;
        const pulleyA = bodyNamed(snapNow, "Pulley 8");
        const span = Math.hypot(ballAt()[0] - cable.path_points[0][0], ballAt()[1] - cable.path_points[0][1]);
        assert.ok(cable.length > span + 0.5, `the path goes up over the pulley: ${cable.length} m against ${span} m straight`);
        assert.ok(cable.path_points.some((p) => Math.hypot(p[0] - pulleyA.pos[0], p[1] - pulleyA.pos[1]) < 0.5), "touches the pulley");

        // Belt over both pulleys, finished with the bar's button: one connector on each pulley.
        await tool("Belt");
        for (const p of [P.pulleyA, P.pulleyB]) await click(p);
        await act("create_link_cmd", () => page.click("#btn-finish-chain"));
        assert.ok((await outliner()).some((t) => /^Belt 1 \([\d.]+m\) \| Belt$/.test(t)));
        snapNow = (await studio.invoke("init_studio_cmd")).snap;
        assert.equal(selected(snapNow).kind, "Belt");
        for (const label of ["Pulley 8", "Pulley 9"]) {
            const pos = bodyNamed(snapNow, label).pos;
            assert.ok(snapNow.belt_connectors.some((c) => Math.hypot(c.pos[0] - pos[0], c.pos[1] - pos[1]) < 1e-6), `a connector on ${label}`);
        }

        // What the links hold on to moves with it: the ball drags the spring's end and the force.
        const ball = bodyNamed(snapNow, "m3");
        const moved = await studio.invoke("move_body_cmd", { id: ball.id, x: ball.pos[0] + 1, y: ball.pos[1], commitUndo: true });
        near(moved.springs[0].b_world, [snapNow.springs[0].b_world[0] + 1, snapNow.springs[0].b_world[1]], 1e-6, "spring end follows the ball");
        near(moved.forces[0].start_world, [snapNow.forces[0].start_world[0] + 1, snapNow.forces[0].start_world[1]], 1e-6, "force follows the ball");
        await studio.invoke("undo_cmd");

        // Launch: a drag from the ball up and right gives it that velocity and selects it.
        await tool("Velocity");
        await act("create_link_cmd", () => drag(P.ball, [700, 200]));
        await tab("inspector");
        assert.match(await page.textContent("#drawer-body .card-title span"), /^Body: m3$/);
        assert.notEqual(await page.textContent("#live-v"), "0.000 m/s");
        snapNow = (await studio.invoke("init_studio_cmd")).snap;
        const launched = selected(snapNow).rec;
        assert.equal(launched.label, "m3");
        assert.ok(launched.vel[0] > 0 && launched.vel[1] > 0, `up and to the right: ${launched.vel}`);

        const px = await shoot(page, "tools-scene");
        assert.ok(px.distinct > 50, "the scene is drawn");
    });
});

describe("a click with the Spring tool", () => {
    it("makes no spring from a body to itself or from a point to itself, says why, and adds no energy", async (t) => {
        if (needsCommands(t)) return;
        await blankScene();
        // A block about 3 m by 2 m, so that a short drag can stay inside it.
        await tool("Box");
        await act("create_shape_cmd", () => drag([380, 230], [540, 350]));
        await tool("Spring");
        const before = (await studio.invoke("init_studio_cmd")).snap;
        const self = "A spring cannot join a body to itself: drag from one body to another body or to a fixed point";
        const cases = [
            ["a click on the block", () => click([460, 290]), self],
            ["a drag inside the block", () => drag([420, 270], [500, 320]), self],
            ["a click on empty space", () => click([900, 150]), "A spring needs two ends apart: drag from one point to another"],
        ];
        for (const [what, gesture, message] of cases) {
            await act("create_link_cmd", gesture);
            await page.waitForFunction((m) => document.querySelector("#status-toast").textContent === m, message);
            const now = (await studio.invoke("init_studio_cmd")).snap;
            assert.deepEqual(now.springs, [], what);
            assert.equal(now.energy.total, before.energy.total, `${what}: no energy came with it`);
            assert.equal(now.can_redo, before.can_redo, what);
            assert.equal(await page.isDisabled("#btn-undo"), !before.can_undo, `${what}: no undo step either`);
        }
        // A drag from the block to a fixed point makes one, at its rest length: ½k(L − L0)² = 0.
        await act("create_link_cmd", () => drag([460, 290], [600, 150]));
        const made = (await studio.invoke("init_studio_cmd")).snap;
        assert.equal(made.springs.length, 1);
        assert.ok(Math.abs(made.energy.ep_elastic) < 1e-9, `ep_elastic ${made.energy.ep_elastic}`);
    });
});

describe("selection and editing", () => {
    it("the outliner selects, drawer fields change the item, Delete and Ctrl+Z / Ctrl+Y work", async (t) => {
        const lacking = await missingCommands(studio, ["select_item_cmd", "update_selected_cmd", "delete_selected_cmd"]);
        if (lacking.length) return t.skip(`needs ${lacking.join(", ")}`);
        page = await studio.open();
        const rows = await outliner();
        const m1 = rows.findIndex((r) => r.startsWith("● m1 "));
        assert.ok(m1 >= 0, JSON.stringify(rows));
        await act("select_item_cmd", () => page.click(`#drawer-body .outliner-item >> nth=${m1}`));
        assert.equal(await page.getAttribute(`#drawer-body .outliner-item >> nth=${m1}`, "class"), "outliner-item active");
        await tab("inspector");
        assert.equal(await page.textContent("#drawer-body .card-title span"), "Body: m1");
        // The native side keeps the mass within 0.05..5000 kg and shows what it kept.
        for (const [typed, shown] of [["9000", "5000.00"], ["0.02", "0.05"], ["3.5", "3.50"]]) {
            await page.fill("#b-mass", typed);
            await act("update_selected_cmd", () => page.press("#b-mass", "Enter"));
            assert.equal(await page.inputValue("#b-mass"), shown);
        }
        // A label with markup characters is kept as typed and shown as text.
        const label = `<b>"A&B"</b>`;
        await page.fill("#b-lbl", label);
        await act("update_selected_cmd", () => page.press("#b-lbl", "Enter"));
        assert.equal(await page.textContent("#drawer-body .card-title span"), `Body: ${label}`);
        assert.equal(await page.$$eval("#drawer-body b", (bs) => bs.length), 0);

        // An emptied number field reads as 0, a mass the native side ignores: the mass stays.
        await page.fill("#b-mass", "");
        await act("update_selected_cmd", () => page.press("#b-mass", "Enter"));
        assert.equal(await page.inputValue("#b-mass"), "3.50");
        const snap = (await studio.invoke("init_studio_cmd")).snap;
        assert.equal(snap.bodies.find((b) => b.id === snap.selection.id).mass, 3.5);

        // Typing into a field never reaches the shortcuts: no tool change, no play, no delete.
        await page.fill("#b-lbl", "");
        await page.type("#b-lbl", "b s f ");
        await page.keyboard.press("Backspace");
        assert.equal(await page.getAttribute('#left-dock [data-tool="Select"]', "class"), "tool-btn active");
        assert.equal(await page.textContent("#btn-play"), "▶ Play");
        assert.equal(await page.inputValue("#b-lbl"), "b s f");
        await act("update_selected_cmd", () => page.click("#drawer-body .card-title span"));

        const bodies = snap.bodies.length;
        await act("delete_selected_cmd", () => page.keyboard.press("Delete"));
        assert.match(await page.textContent("#hud-stats"), new RegExp(` ${bodies - 1} bodies$`));
        assert.ok(!(await outliner()).some((r) => r.startsWith("● b s f ")));
        await act("undo_cmd", () => page.keyboard.press("Control+z"));
        assert.ok((await outliner()).some((r) => r.startsWith("● b s f ")));
        await act("redo_cmd", () => page.keyboard.press("Control+y"));
        assert.ok(!(await outliner()).some((r) => r.startsWith("● b s f ")));
        assert.equal(await page.isDisabled("#btn-redo"), true);
        assert.equal(await page.isDisabled("#btn-undo"), false);
    });

    it("dragging a body moves it and records one undo step", async (t) => {
        if (needsCommands(t)) return;
        await blankScene();
        await tool("Box");
        await act("create_shape_cmd", () => drag(...P.block));
        await tool("Select");
        const before = (await studio.invoke("init_studio_cmd")).snap;
        const id = before.bodies[1].id;
        await drag([440, 285], [640, 185]);
        await framesAnswered(page);
        const moved = (await studio.invoke("init_studio_cmd")).snap.bodies.find((b) => b.id === id);
        const x0 = before.bodies[1].pos[0];
        assert.ok(moved.pos[0] > x0 + 1, `moved right: ${x0} -> ${moved.pos[0]}`);
        await act("undo_cmd", () => page.click("#btn-undo"));
        const back = (await studio.invoke("init_studio_cmd")).snap.bodies.find((b) => b.id === id);
        assert.deepEqual(back.pos, before.bodies[1].pos);
    });
});

describe("bounds the studio keeps", () => {
    // Types each value into the cog's tooth field and leaves it; answers what the field then shows.
    async function teethTyped(values) {
        const shown = [];
        for (const v of values) {
            await page.fill("#opt-cog-teeth", v);
            await page.press("#opt-cog-teeth", "Enter");
            shown.push(await page.inputValue("#opt-cog-teeth"));
        }
        return shown;
    }

    const selectedTeeth = async () => {
        const { snap } = await studio.invoke("init_studio_cmd");
        return snap.bodies.find((b) => b.id === snap.selection.id).shape_params.teeth;
    };

    it("the tooth field and the Inspector's − and + stop at the studio's 4..64", async (t) => {
        if (needsCommands(t)) return;
        await blankScene();
        await tool("Cogwheel");
        assert.equal(await page.textContent("#draft-pill .prop-val"), "4..64");
        assert.deepEqual(await teethTyped(["", "0", "3", "7.6", "100"]), ["12", "12", "4", "8", "64"]);
        await act("create_shape_cmd", () => click(P.ball));
        assert.equal(await selectedTeeth(), 64);
        await tab("inspector");
        await act("update_selected_cmd", () => page.click("#b-tinc"));
        assert.equal(await selectedTeeth(), 64);
        await act("update_selected_cmd", () => page.click("#b-tdec"));
        assert.equal(await selectedTeeth(), 63);
    });

    it("the page takes the bounds and the arrows' scale from the studio's start-up record", async (t) => {
        if (needsCommands(t)) return;
        page = await studio.open();
        const route = "**/invoke/init_studio_cmd";
        await page.route(route, async (r) => {
            const response = await r.fetch();
            const answer = await response.json();
            answer.value.ranges = { ...answer.value.ranges, "cogwheel.teeth": { min: 6, max: 20, step: 1 } };
            answer.value.vector_scale = 6.4;
            await r.fulfill({ response, json: answer });
        });
        try {
            await studio.reload();
            await tool("Cogwheel");
            assert.equal(await page.textContent("#draft-pill .prop-val"), "6..20");
            assert.deepEqual(await teethTyped(["3", "100", "9"]), ["6", "20", "9"]);
            const scale = await page.evaluate(async () => (await import("./page_state.js")).page.view.force_scale);
            assert.equal(scale, 6.4);
        } finally {
            await page.unroute(route);
        }
    });
});
