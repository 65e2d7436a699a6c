#pragma once

#include <cstddef>
#include <deque>

#include "model/scene.h"

namespace kinora {

// Undo and redo of whole scenes. Every snapshot is a full copy; nothing refers into one. The limit bounds
// the undo stack (the oldest snapshot goes first); the redo stack never outgrows it either, since only
// an undo fills it and every new snapshot empties it.
class SceneHistory {
public:
    explicit SceneHistory(std::size_t limit);

    // Before an edit: a copy of the live scene joins the undo stack and the redo stack empties.
    void push(const Scene& live);
    // The newest snapshot becomes the live scene and the replaced one goes onto the other stack.
    // Returns false (live untouched) when there is nothing to restore.
    bool undo(Scene& live);
    bool redo(Scene& live);
    void clear();

    bool can_undo() const { return !undo_.empty(); }
    bool can_redo() const { return !redo_.empty(); }
    std::size_t undo_depth() const { return undo_.size(); }
    std::size_t redo_depth() const { return redo_.size(); }
    std::size_t limit() const { return limit_; }

private:
    std::size_t limit_;
    std::deque<Scene> undo_;  // oldest first
    std::deque<Scene> redo_;  // most recently undone last
};

}  // namespace kinora
