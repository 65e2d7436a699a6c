// The status toast: one message at a time, shown for 2600 ms; a new one replaces it.
let statusTimer = null;

// An error's words, as the studio gave them.
export function errorText(err) {
    return String(err && err.message ? err.message : err);
}

export function showToast(msg) {
    const t = document.getElementById("status-toast");
    t.textContent = msg;
    t.classList.remove("hidden");
    if (statusTimer) clearTimeout(statusTimer);
    statusTimer = setTimeout(() => {
        t.classList.add("hidden");
        statusTimer = null;
    }, 2600);
}

// The shown message stays until the next one.
export function keepToast() {
    clearTimeout(statusTimer);
    statusTimer = null;
}
