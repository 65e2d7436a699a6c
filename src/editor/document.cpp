/*
 * Saves the scene to the history before an edit, and after an edit, undo or redo updates the
 * revision, baseline and runtime.
 */
#include "editor/document.h"

#include "physics/refresh.h"

namespace kinora {

void take_undo_step(SceneDocument& doc) {
    doc.history.push(doc.scene);
    ++doc.revision;
}

void finish_edit(SceneDocument& doc, ResetTarget target) {
    // An edit that also took an undo step raises the count by two.
    ++doc.revision;
    if (target == ResetTarget::Follows) doc.baseline = doc.scene;
    refresh_runtime(doc.scene, doc.runtime);
}

bool undo_edit(SceneDocument& doc, ResetTarget target) {
    if (!doc.history.undo(doc.scene)) return false;
    finish_edit(doc, target);
    return true;
}

bool redo_edit(SceneDocument& doc, ResetTarget target) {
    if (!doc.history.redo(doc.scene)) return false;
    finish_edit(doc, target);
    return true;
}

}  // namespace kinora
