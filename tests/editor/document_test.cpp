/*
 * Checks how an edit moves a document's undo history, revision, baseline and runtime together. An
 * edit takes an undo step, changes the scene, then calls finish_edit, which refreshes the runtime
 * and, depending on the ResetTarget, brings the baseline along. Undo and redo do that finishing
 * themselves.
 */
#include "editor/document.h"

#include <gtest/gtest.h>

#include "physics/refresh.h"

namespace kinora {
namespace {

// Baseline and runtime match the scene from the start, so later differences come from the edit
// under test.
SceneDocument one_ball_document() {
    SceneDocument doc{.history = SceneHistory{8}};
    doc.scene = empty_scene();
    doc.scene.bodies.push_back(new_body(1, "Ball", CircleShape{.radius = 0.5}, {0.0, 2.0}));
    doc.baseline = doc.scene;
    refresh_runtime(doc.scene, doc.runtime);
    return doc;
}

void add_second_ball(SceneDocument& doc) {
    // The step must come before the change, or undo would bring back a scene that already has the
    // second ball. Finishing is left to the caller.
    take_undo_step(doc);
    doc.scene.bodies.push_back(new_body(2, "Ball 2", CircleShape{.radius = 0.5}, {2.0, 2.0}));
}

// Both windows finish an edit the same way; only whether Reset follows it is theirs to say.
TEST(SceneDocumentEdits, AnEditIsOneUndoStepUnsavedWorkAndWhatTheRuntimeReports) {
    for (const ResetTarget target : {ResetTarget::Follows, ResetTarget::Kept}) {
        SceneDocument doc = one_ball_document();
        const Scene before = doc.scene;
        add_second_ball(doc);
        finish_edit(doc, target);

        EXPECT_EQ(doc.history.undo_depth(), 1u);
        EXPECT_NE(doc.revision, doc.saved_revision);
        EXPECT_TRUE(doc.runtime.body_reports.contains(2));
        EXPECT_EQ(doc.baseline == doc.scene, target == ResetTarget::Follows);
        EXPECT_EQ(doc.baseline == before, target == ResetTarget::Kept);
    }
}

// A gesture cut short after its undo step still leaves the document changed, so closing asks.
TEST(SceneDocumentEdits, AnUndoStepAloneCountsAsUnsavedWork) {
    SceneDocument doc = one_ball_document();
    take_undo_step(doc);
    EXPECT_NE(doc.revision, doc.saved_revision);
}

TEST(SceneDocumentEdits, UndoAndRedoAreFinishedAsEditsAndRefuseAnEmptyStack) {
    SceneDocument doc = one_ball_document();
    // A refused undo or redo must not count as an edit, so the revision stays 0.
    EXPECT_FALSE(undo_edit(doc, ResetTarget::Follows));
    EXPECT_FALSE(redo_edit(doc, ResetTarget::Follows));
    EXPECT_EQ(doc.revision, 0u);

    add_second_ball(doc);
    finish_edit(doc, ResetTarget::Follows);
    ASSERT_TRUE(undo_edit(doc, ResetTarget::Follows));
    EXPECT_EQ(doc.scene.bodies.size(), 1u);
    EXPECT_EQ(doc.baseline, doc.scene);
    EXPECT_FALSE(doc.runtime.body_reports.contains(2));

    // Kept leaves the baseline where the undo put it, at one ball, while the scene goes back to
    // two.
    ASSERT_TRUE(redo_edit(doc, ResetTarget::Kept));
    EXPECT_EQ(doc.scene.bodies.size(), 2u);
    EXPECT_EQ(doc.baseline.bodies.size(), 1u);  // a run's start is kept
    EXPECT_TRUE(doc.runtime.body_reports.contains(2));
    EXPECT_FALSE(redo_edit(doc, ResetTarget::Kept));
}

}  // namespace
}  // namespace kinora
