// A step's answer merged into the page's copy of the scene in place: each record's member is replaced
// only when its value changed, so that the viewport's damage log sees what moved.
const MAX_ENERGIES = 600;
const MAX_BODY_SAMPLES = 900;
const MAX_TRAIL = 300;

function pushTrailPoint(trailMap, id, x, y) {
    const trail = trailMap.get(id);
    if (!trail) {
        trailMap.set(id, [[x, y]]);
        return;
    }
    const last = trail[trail.length - 1];
    const dx = x - last[0];
    const dy = y - last[1];
    if (dx * dx + dy * dy <= 0.0012) return;
    if (trail.length >= MAX_TRAIL) trail.shift();
    trail.push([x, y]);
}

// Whether two values from the studio's answers are equal, member by member.
function sameValue(a, b) {
    if (a === b) return true;
    if (!a || !b || typeof a !== "object" || typeof b !== "object") return false;
    if (Array.isArray(a)) {
        if (!Array.isArray(b) || a.length !== b.length) return false;
        for (let i = 0; i < a.length; i++) if (!sameValue(a[i], b[i])) return false;
        return true;
    }
    const keys = Object.keys(a);
    if (keys.length !== Object.keys(b).length) return false;
    for (const k of keys) if (!sameValue(a[k], b[k])) return false;
    return true;
}

// Sets rec[member] and answers whether the value changed.
function assign(rec, member, value) {
    if (sameValue(rec[member], value)) return false;
    rec[member] = value;
    return true;
}

// The tuples' elements after the id go to the members in order; answers whether any changed.
function mergeTuples(deltaList, snapList, members) {
    if (!deltaList || !snapList || deltaList.length === 0 || snapList.length === 0) return false;
    const byId = new Map();
    for (const rec of snapList) byId.set(rec.id, rec);
    let changed = false;
    for (const tuple of deltaList) {
        const rec = byId.get(tuple[0]);
        if (!rec) continue;
        for (let i = 0; i < members.length; i++) if (assign(rec, members[i], tuple[i + 1])) changed = true;
    }
    return changed;
}

const BODY_MEMBERS = ["pos", "angle", "pulley_spin", "vel", "telem", "weight_decomp"];

// Merges the delta into copy (the page's snapshot, its bodies by id, trails and telemetry history);
// answers whether anything that the viewport draws changed, so that a scene at rest is not painted
// again (each painted frame costs a software-rendered window dearly).
export function mergeFrameDelta(copy, delta) {
    const { snap, bodyById, trailMap, historyData } = copy;
    if (!snap || !delta) return false;
    // The launch arcs show only at time 0.
    let changed = (snap.sim_time === 0) !== (delta.sim_time === 0);
    snap.sim_time = delta.sim_time;
    snap.energy = delta.energy;
    for (const d of delta.bodies || []) {
        const b = bodyById.get(d.id);
        if (!b) continue;
        for (const m of BODY_MEMBERS) if (assign(b, m, d[m])) changed = true;
        if (!b.is_static) pushTrailPoint(trailMap, b.id, d.pos[0], d.pos[1]);
    }
    const links = [
        [delta.springs, snap.springs, ["a_world", "b_world"]],
        [delta.cables, snap.cables, ["path_points", "is_taut"]],
        [delta.belts, snap.belts, ["path_points"]],
        [delta.rods, snap.rods, ["a_world", "b_world"]],
        [delta.belt_connectors, snap.belt_connectors, ["pos"]],
        [delta.pins, snap.pins, ["world_pos"]],
        [delta.forces, snap.forces, ["start_world", "vec_world"]],
        [delta.electric_devices, snap.electric_devices, ["world_pos", "power"]],
    ];
    for (const [deltaList, snapList, members] of links) if (mergeTuples(deltaList, snapList, members)) changed = true;
    if (delta.circuits && delta.circuits.length > 0 && !sameValue(snap.circuits, delta.circuits)) {
        snap.circuits = delta.circuits;
        changed = true;
    }
    if (historyData) {
        const e = delta.energy || {};
        historyData.energies.push({ t: delta.sim_time, ek: e.ek, ep: e.ep_grav, ee: e.ep_elastic, etot: e.total });
        if (historyData.energies.length > MAX_ENERGIES) historyData.energies.shift();
        if (delta.graph_body_id !== null && delta.graph_body_id !== undefined && delta.graph_sample) {
            const key = String(delta.graph_body_id);
            const list = historyData.bodies[key] || (historyData.bodies[key] = []);
            list.push(delta.graph_sample);
            if (list.length > MAX_BODY_SAMPLES) list.shift();
        }
    }
    return changed;
}
