#include "app/panels.h"
#include "editor/lab_import.h"
#include "model/placement.h"

namespace kinora::classic {

void carry_out_lab_action(ClassicApp& app, lab::LabAction action) {
    switch (action) {
        case lab::LabAction::Nothing:
            return;
        case lab::LabAction::BackToPhysics:
            app.shell.lab_tab = false;
            return;
        case lab::LabAction::ImportBox:
            break;
    }
    // One undo step, then the box the Lab edits takes the schematic, or a new box does (and the Lab edits
    // that one from now on): in the middle of the canvas, or beside the boxes already there, never over
    // one of them and its pins.
    const BoxImport done = import_lab_schematic(app.doc.scene, app.doc.history, app.doc.selection,
                                                app.doc.lab_box, app.lab.schematic, app.view.camera.centre);
    if (done.created) {
        CircuitModule& box = app.doc.scene.circuits.back();
        box.pos = free_circuit_box_spot(app.doc.scene, box, app.view.camera.centre);
    }
    set_status(app.shell.status, done.created
                                     ? "Imported Circuit Box into Physics workspace — wire IN/OUT pins!"
                                     : "Updated Circuit Box schematic in Physics workspace");
    app.shell.lab_tab = false;
    sync_after_edit(app.doc, app.run);
}

}  // namespace kinora::classic
