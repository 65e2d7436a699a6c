// A side × side mesh of nodes 2 apart joined by 6 Ω lamps, a 12 V battery across two opposite corners, its
// return wire outside the mesh: side² grid points and the wire's four corners are the nodes. At side 72
// (5188 nodes) it is beyond what the circuit solver takes.
export function lampWall(side, firstId = 1) {
  let id = firstId;
  const components = [];
  const wires = [];
  const component = (kind, gx, gy, rot) => {
    components.push({ id, label: `C${id}`, kind, gx, gy, rot });
    id += 1;
  };
  const wire = (ax, ay, bx, by) => { wires.push({ id, ax, ay, bx, by }); id += 1; };
  const far = 2 * side - 2;
  component({ Battery: { voltage: 12, r_internal: 0.25, capacity_wh: 1e6, soc: 1 } }, -2, -1, 1);
  component('Ground', -2, 0, 0);
  wire(-2, 0, 0, 0);
  wire(-2, -2, far + 2, -2);
  wire(far + 2, -2, far + 2, far);
  wire(far + 2, far, far, far);
  for (let y = 0; y < side; y++) {
    for (let x = 0; x < side; x++) {
      if (x + 1 < side) component({ Lamp: { resistance: 6 } }, 2 * x + 1, 2 * y, 0);
      if (y + 1 < side) component({ Lamp: { resistance: 6 } }, 2 * x, 2 * y + 1, 1);
    }
  }
  return { name: 'Lamp wall', next_id: id, components, wires };
}
