// The free-body diagram's force categories, in drawing order: the body record's member, the arrow's
// symbol and its colour. The diagram and the world card's legend both read them; the native side's
// table of the same categories is held to this one by a test.
export const FBD_CATEGORIES = [
    ["gravity", "G", "#ef4444"],
    ["normal", "N", "#22c55e"],
    ["friction", "Ff", "#f59e0b"],
    ["tension", "T", "#a855f7"],
    ["elastic", "Fe", "#d946ef"],
    ["buoyancy", "FA", "#38bdf8"],
    ["reaction", "R", "#14b8a6"],
];

// The colour of a category's arrows, by its member.
export const fbdColor = (key) => FBD_CATEGORIES.find(([k]) => k === key)[2];
