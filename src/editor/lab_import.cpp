/*
 * Imports a schematic as one undoable step: the snapshot is taken before the scene changes, and
 * lab_box is rewritten only when the import created a box.
 */
#include "editor/lab_import.h"

namespace kinora {

BoxImport import_lab_schematic(Scene& scene, SceneHistory& history, std::optional<Selection>& selection,
                               std::optional<uint64_t>& lab_box, const CircuitSchematic& schematic,
                               Vec2 origin) {
    history.push(scene);
    const BoxImport done = import_schematic_box(scene, schematic, lab_box, origin);
    if (done.created) lab_box = done.box_id;
    selection = Selection{SelectionKind::Circuit, done.box_id};
    return done;
}

}  // namespace kinora
