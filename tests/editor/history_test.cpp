/*
 * Checks the undo and redo history, which stores whole scenes. The caller pushes the live scene
 * before changing it; undo and redo then swap the live scene with a stored one, and a new push
 * empties redo. The limit caps the undo steps, and the oldest is dropped first.
 */
#include "editor/history.h"

#include <gtest/gtest.h>

namespace kinora {
namespace {

// A scene told apart by its name: "edit N" is the live scene after the Nth edit.
Scene named(int n) {
    Scene scene = empty_scene();
    scene.name = "edit " + std::to_string(n);
    return scene;
}

// Makes `edits` edits, each snapshotting first; returns the live scene.
Scene edit_times(SceneHistory& history, int edits) {
    Scene live = named(0);
    for (int i = 1; i <= edits; ++i) {
        // Pushing before renaming stores "edit 0" to "edit N-1"; the last edit exists only in the
        // returned scene.
        history.push(live);
        live = named(i);
    }
    return live;
}

TEST(SceneHistory, KeepsTheNewestSnapshotsUpToItsLimit) {
    for (const size_t limit : {size_t{60}, size_t{64}}) {
        SceneHistory history(limit);
        // One edit past the limit: at 60, the 61 pushes store "edit 0" to "edit 60", and "edit 0"
        // is dropped.
        Scene live = edit_times(history, static_cast<int>(limit) + 1);
        EXPECT_EQ(history.undo_depth(), limit);
        size_t undone = 0;
        while (history.undo(live)) ++undone;
        EXPECT_EQ(undone, limit);
        // The scene before the first edit fell off the front: undo stops after the first edit.
        EXPECT_EQ(live.name, "edit 1");
        EXPECT_EQ(history.redo_depth(), limit);
        EXPECT_FALSE(history.can_undo());
    }
}

TEST(SceneHistory, UndoAndRedoSwapWholeScenes) {
    SceneHistory history(60);
    Scene live = edit_times(history, 3);
    ASSERT_TRUE(history.undo(live));
    ASSERT_TRUE(history.undo(live));
    EXPECT_EQ(live.name, "edit 1");
    EXPECT_TRUE(history.can_redo());
    ASSERT_TRUE(history.redo(live));
    EXPECT_EQ(live.name, "edit 2");
    ASSERT_TRUE(history.redo(live));
    EXPECT_EQ(live.name, "edit 3");
    EXPECT_FALSE(history.redo(live));
    EXPECT_EQ(live.name, "edit 3");
    EXPECT_EQ(history.undo_depth(), 3u);
}

TEST(SceneHistory, ANewSnapshotAfterUndoEmptiesRedo) {
    SceneHistory history(60);
    Scene live = edit_times(history, 2);
    ASSERT_TRUE(history.undo(live));
    // Redo holds "edit 2" at this point; the push discards it, since it no longer follows from the
    // live scene.
    history.push(live);
    live = named(9);
    EXPECT_FALSE(history.can_redo());
    EXPECT_FALSE(history.redo(live));
    EXPECT_EQ(live.name, "edit 9");
}

TEST(SceneHistory, EmptyHistoryLeavesTheLiveSceneAlone) {
    SceneHistory history(60);
    Scene live = named(5);
    EXPECT_FALSE(history.can_undo());
    EXPECT_FALSE(history.undo(live));
    EXPECT_FALSE(history.redo(live));
    EXPECT_EQ(live, named(5));
    // The returned scene is not needed; the call only fills the history so that clear has
    // something to remove.
    edit_times(history, 4);
    history.clear();
    EXPECT_FALSE(history.can_undo());
    EXPECT_FALSE(history.can_redo());
}

TEST(SceneHistory, SnapshotsAreCopiesTheLiveSceneCannotReach) {
    SceneHistory history(60);
    Scene live = named(0);
    live.bodies.push_back(new_body(take_id(live), "box", BoxShape{1.0, 1.0}, {0.0, 0.0}));
    history.push(live);
    // If the snapshot shared storage with the live scene, this move would show up after the undo.
    live.bodies[0].pos = {5.0, 5.0};
    ASSERT_TRUE(history.undo(live));
    EXPECT_EQ(live.bodies[0].pos, (Vec2{0.0, 0.0}));
}

TEST(SceneHistory, ZeroLimitStillKeepsOneStep) {
    // The limit is raised to 1, so of the three snapshots only the newest, "edit 2", remains.
    SceneHistory history(0);
    Scene live = edit_times(history, 3);
    EXPECT_EQ(history.limit(), 1u);
    ASSERT_TRUE(history.undo(live));
    EXPECT_EQ(live.name, "edit 2");
}

}  // namespace
}  // namespace kinora
