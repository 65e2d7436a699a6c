// Test-only: the page's command bridge, forwarding every command to the test server over loopback.
window.__KINORA__ = {
    core: {
        async invoke(cmd, args) {
            const res = await fetch(`/invoke/${encodeURIComponent(cmd)}`, {
                method: "POST",
                headers: { "Content-Type": "application/json" },
                body: JSON.stringify(args === undefined ? {} : args),
            });
            const answer = await res.json();
            if (!answer.ok) throw new Error(answer.error);
            return answer.value;
        },
    },
};
