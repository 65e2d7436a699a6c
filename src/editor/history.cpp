#include "editor/history.h"

#include <algorithm>
#include <utility>

namespace kinora {

// A limit of 0 would make every edit unrecoverable at once; one snapshot is the least that undoes.
SceneHistory::SceneHistory(std::size_t limit) : limit_(std::max<std::size_t>(limit, 1)) {}

void SceneHistory::push(const Scene& live) {
    while (undo_.size() >= limit_) undo_.pop_front();
    undo_.push_back(clone_scene(live));
    redo_.clear();
}

static bool swap_newest(std::deque<Scene>& from, std::deque<Scene>& to, Scene& live) {
    if (from.empty()) return false;
    Scene restored = std::move(from.back());
    from.pop_back();
    to.push_back(std::move(live));
    live = std::move(restored);
    return true;
}

bool SceneHistory::undo(Scene& live) { return swap_newest(undo_, redo_, live); }
bool SceneHistory::redo(Scene& live) { return swap_newest(redo_, undo_, live); }

void SceneHistory::clear() {
    undo_.clear();
    redo_.clear();
}

}  // namespace kinora
