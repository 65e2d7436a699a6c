// The play loop's clock: frame steps of 1/60 s owed to the wall clock, so that the simulation keeps
// real time whatever the window's frame rate: a window that cannot draw 60 frames a second (no GPU, a
// busy machine) would otherwise play in slow motion, so a late frame carries the steps it missed, up to
// MAX_CATCH_UP; a display faster than 60 Hz sends a step only on the frames that are due one.
const FRAME_MS = 1000 / 60;
const MAX_CATCH_UP = 4;

export class StepClock {
    constructor() {
        this.owed = 0;
        this.lastMs = null;
    }

    // The next frame that steps owes one step, whenever it comes (the loop stood still or paused).
    restart() {
        this.lastMs = null;
    }

    // The steps owed at `now`, taken.
    stepsAt(now) {
        if (this.lastMs === null) this.owed = 1;
        else this.owed += Math.max(0, now - this.lastMs) / FRAME_MS;
        this.lastMs = now;
        const n = Math.min(MAX_CATCH_UP, Math.floor(this.owed + 1e-6));
        this.owed = Math.min(Math.max(0, this.owed - n), 1);
        return n;
    }
}
