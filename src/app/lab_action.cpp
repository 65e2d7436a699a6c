#include "app/panels.h"
#include "editor/lab_import.h"

namespace kinora::classic {

void carry_out_lab_action(const EditParts& parts, lab::LabAction action) {
    switch (action) {
        case lab::LabAction::Nothing:
            return;
        case lab::LabAction::BackToPhysics:
            parts.lab_tab = false;
            return;
        case lab::LabAction::ImportBox:
            break;
    }
    // One undo step, then the box the Lab edits takes the schematic, or a new box does (and the Lab edits
    // that one from now on): in the middle of the canvas, or beside the boxes, devices, tanks and bodies
    // already there, its pins never over one of them.
    const BoxImport done =
        import_lab_schematic(parts.doc.scene, parts.doc.history, parts.doc.selection, parts.doc.lab_box,
                             parts.lab.schematic, parts.view.camera.centre);
    parts.lab.edited = false;  // the scene holds it now
    set_status(parts.status, done.created ? "Imported Circuit Box into Physics workspace — wire IN/OUT pins!"
                                          : "Updated Circuit Box schematic in Physics workspace");
    parts.lab_tab = false;
    sync_after_edit(parts.doc, parts.run);
}

}  // namespace kinora::classic
