// The page's modal cards (the questions and the help card): while one is shown, only it takes keys and
// clicks. Its backdrop covers the page against the pointer; here the keys are kept from the page's own
// handlers: Escape answers as its cancel does, Tab moves between its buttons, and Enter or Space press
// the button that has the focus. The card itself has the focus when it opens, so a key meant for the
// page behind it presses nothing.
import { closeDropdownMenu } from "./utils.js";

// The shown card: its backdrop element, what Escape does, and the element that had the focus before.
let shown = null;

export function modalShown() {
    return shown !== null;
}

// Shows the backdrop `el` as the one modal card; `onEscape` is what Escape does. A card already shown
// is answered as its Escape would answer it first.
export function showModal(el, onEscape) {
    if (shown && shown.el !== el) shown.onEscape();
    closeDropdownMenu();
    const card = el.querySelector(".modal-card") || el;
    const before = shown ? shown.before : document.activeElement;
    shown = { el, onEscape, before };
    el.classList.remove("hidden");
    card.tabIndex = -1;
    card.focus({ preventScroll: true });
}

export function hideModal(el) {
    el.classList.add("hidden");
    if (!shown || shown.el !== el) return;
    const before = shown.before;
    shown = null;
    if (before && typeof before.focus === "function" && document.contains(before)) before.focus({ preventScroll: true });
    else if (document.activeElement && typeof document.activeElement.blur === "function") document.activeElement.blur();
}

// Shows the question `modalId` until one of its buttons is pressed, or Escape answers "cancel";
// resolves that choice. buttons: [button id, choice] pairs.
export function askInModal(modalId, buttons) {
    const modal = document.getElementById(modalId);
    return new Promise((resolve) => {
        const done = (choice) => {
            for (const [id] of buttons) document.getElementById(id).onclick = null;
            hideModal(modal);
            resolve(choice);
        };
        for (const [id, choice] of buttons) document.getElementById(id).onclick = () => done(choice);
        showModal(modal, () => done("cancel"));
    });
}

function buttonsOf(el) {
    return [...el.querySelectorAll("button")].filter((b) => !b.disabled && b.offsetParent !== null);
}

// Keys reach the shown card only. Registered on the window's capture phase, before every other key
// handler of the page, which then never see them.
function onKey(ev) {
    if (!shown) return;
    ev.stopImmediatePropagation();
    const { el } = shown;
    const target = document.activeElement;
    const onButton = target && target.tagName === "BUTTON" && el.contains(target);
    if (ev.type === "keydown" && ev.key === "Escape") {
        ev.preventDefault();
        shown.onEscape();
        return;
    }
    if (ev.type === "keydown" && ev.key === "Tab") {
        ev.preventDefault();
        const buttons = buttonsOf(el);
        if (buttons.length === 0) return;
        const at = buttons.indexOf(target);
        const next = at < 0 ? (ev.shiftKey ? buttons.length - 1 : 0) : (at + (ev.shiftKey ? -1 : 1) + buttons.length) % buttons.length;
        buttons[next].focus({ preventScroll: true });
        return;
    }
    // A focused button of the card takes Enter and Space as a press; nothing else does anything.
    const press = ev.key === "Enter" || ev.code === "Space";
    if (!(press && onButton)) ev.preventDefault();
}

window.addEventListener("keydown", onKey, true);
window.addEventListener("keyup", onKey, true);
window.addEventListener("keypress", onKey, true);
