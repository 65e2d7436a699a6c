#include "app/panels.h"
#include "editor/lab_import.h"

namespace kinora::classic {

void carry_out_lab_action(const EditParts& t, lab::LabAction action) {
    switch (action) {
        case lab::LabAction::Nothing:
            return;
        case lab::LabAction::BackToPhysics:
            t.lab_tab = false;
            return;
        case lab::LabAction::ImportBox:
            break;
    }
    // One undo step, then the box the Lab edits takes the schematic, or a new box does (and the Lab edits
    // that one from now on): in the middle of the canvas, or beside the boxes, devices, tanks and bodies
    // already there, its pins never over one of them.
    const BoxImport done = import_lab_schematic(t.doc.scene, t.doc.history, t.doc.selection, t.doc.lab_box,
                                                t.lab.schematic, t.view.camera.centre);
    t.lab.edited = false;  // the scene holds it now
    set_status(t.status, done.created ? "Imported Circuit Box into Physics workspace — wire IN/OUT pins!"
                                      : "Updated Circuit Box schematic in Physics workspace");
    t.lab_tab = false;
    sync_after_edit(t.doc, t.run);
}

}  // namespace kinora::classic
