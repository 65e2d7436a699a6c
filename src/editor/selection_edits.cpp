/*
 * Deletes or duplicates the selected item, each as one undo step, checking that the item exists
 * before the snapshot because a snapshot empties the redo stack.
 */
#include "editor/selection_edits.h"

namespace kinora {

std::optional<Removal> delete_selection(Scene& scene, SceneHistory& history,
                                        std::optional<Selection>& selection) {
    // The copy is needed because the reset below empties the caller's selection before the check
    // and the removal use it.
    const std::optional<Selection> taken = selection;
    selection.reset();
    if (!taken || !selection_exists(scene, *taken)) return std::nullopt;
    history.push(scene);
    return remove_selection(scene, *taken);
}

std::optional<uint64_t> duplicate_selection(Scene& scene, SceneHistory& history,
                                            std::optional<Selection>& selection) {
    if (!selection || selection->kind != SelectionKind::Body) return std::nullopt;
    if (!selection_exists(scene, *selection)) {
        selection.reset();
        return std::nullopt;
    }
    history.push(scene);
    auto copy = duplicate_body(scene, selection->id, kDuplicateOffset);
    if (copy) selection = Selection{SelectionKind::Body, *copy};
    return copy;
}

}  // namespace kinora
