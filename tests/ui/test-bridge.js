// Test-only: the page's command bridge, forwarding every command to the test server over loopback.
// The per-frame commands go over the server's WebSocket (one round trip is a fraction of a fetch's);
// every other command stays a plain request that the tests can watch.
const FRAME_COMMANDS = new Set(["step_frame_cmd", "move_body_cmd", "move_fluid_cmd"]);

// Requests whose answer the page has not taken yet; a test that saw the response waits for this to reach 0
// so that the page's own handling of the answer has run too.
window.__KINORA_TEST_PENDING__ = 0;

async function invokeByFetch(cmd, args) {
    window.__KINORA_TEST_PENDING__++;
    try {
        const res = await fetch(`/invoke/${encodeURIComponent(cmd)}`, {
            method: "POST",
            headers: { "Content-Type": "application/json" },
            body: JSON.stringify(args === undefined ? {} : args),
        });
        return await res.json();
    } finally {
        window.__KINORA_TEST_PENDING__--;
    }
}

const frameSocket = {
    opening: null,
    nextId: 1,
    waiting: new Map(),

    open() {
        if (this.opening) return this.opening;
        this.opening = new Promise((resolve, reject) => {
            const ws = new WebSocket(window.__KINORA_TEST_WS__);
            ws.onopen = () => resolve(ws);
            ws.onerror = () => reject(new Error("frame socket failed"));
            ws.onclose = () => {
                this.opening = null;
                for (const w of this.waiting.values()) w.reject(new Error("frame socket closed"));
                this.waiting.clear();
            };
            ws.onmessage = (ev) => {
                const m = JSON.parse(ev.data);
                const w = this.waiting.get(m.id);
                this.waiting.delete(m.id);
                if (w) w.resolve(m.reply);
            };
        });
        return this.opening;
    },

    async call(cmd, args) {
        const ws = await this.open();
        const id = this.nextId++;
        const reply = new Promise((resolve, reject) => this.waiting.set(id, { resolve, reject }));
        ws.send(JSON.stringify({ id, cmd, args: args === undefined ? {} : args }));
        return reply;
    },
};

// Frame commands sent over the socket whose answer has not come back yet.
Object.defineProperty(window, "__KINORA_TEST_FRAMES__", { get: () => frameSocket.waiting.size });

window.__KINORA__ = {
    core: {
        async invoke(cmd, args) {
            const viaSocket = FRAME_COMMANDS.has(cmd) && window.__KINORA_TEST_WS__;
            const answer = viaSocket ? await frameSocket.call(cmd, args) : await invokeByFetch(cmd, args);
            if (!answer.ok) throw new Error(answer.error);
            return answer.value;
        },
    },
};
