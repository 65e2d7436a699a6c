// The page's keyboard: one handler on the window, the same in both workspaces; the first matching row
// acts. Keys typed into a text field, a text area or a native select are left to it.
import { page } from "./page_state.js";
import { togglePlaying, wakeLoop } from "./play_loop.js";
import { TOOLS } from "./utils.js";
import { finalizeChainDraft, renderDraftPill } from "./viewport_input.js";

// Keys that fit the view; taken before the tools' keys, so they choose no tool.
export const FIT_KEYS = new Set(["f", "0"]);

function typingTarget(el) {
    if (!el) return false;
    const tag = el.tagName;
    return tag === "INPUT" || tag === "TEXTAREA" || tag === "SELECT" || el.isContentEditable;
}

// actions: the main module's fitCamera, deleteSelected, undo, redo and setTool. While a modal card is
// shown its own handler (modal.js) takes every key first, and none reaches this one.
export function bindKeyboard(actions) {
    window.addEventListener("keydown", (ev) => onKeyDown(ev, actions));
    // A focused button would take the released Space as a click on top of play / pause.
    window.addEventListener("keyup", (ev) => {
        if (ev.code === "Space" && !typingTarget(document.activeElement)) ev.preventDefault();
    });
}

function onKeyDown(ev, actions) {
    if (typingTarget(document.activeElement)) return;
    const ctrl = ev.ctrlKey || ev.metaKey;
    const key = ev.key;
    if (ev.code === "Space") {
        ev.preventDefault();
        togglePlaying();
        return;
    }
    if (FIT_KEYS.has(key.toLowerCase())) {
        actions.fitCamera();
        return;
    }
    if (key === "Delete" || key === "Backspace") {
        actions.deleteSelected();
        return;
    }
    if (ctrl && key.toLowerCase() === "z") {
        ev.preventDefault();
        actions.undo();
        return;
    }
    if (ctrl && key.toLowerCase() === "y") {
        ev.preventDefault();
        actions.redo();
        return;
    }
    if (key === "Enter" && (page.activeTool === "Cable" || page.activeTool === "Belt")) {
        ev.preventDefault(); // a focused dock button must not take the Enter as a click
        finalizeChainDraft();
        return;
    }
    if (key === "Escape") {
        page.draft = null;
        page.measure = null;
        renderDraftPill();
        wakeLoop();
        return;
    }
    if (ctrl) return;
    const tool = TOOLS.find((t) => t.key.toLowerCase() === key.toLowerCase());
    if (tool) actions.setTool(tool.id);
}
