// The free-body diagram's force categories, in drawing order: the body record's member, the arrow's
// symbol and its colour; then the weight split's two components with their colours on the dark themes
// and on the light one. The diagram and the world card's legend both read them; a test holds them to
// the native side's table.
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

// Symbol, dark-theme colour, light-theme colour.
export const WEIGHT_NORMAL = ["Gn", "#f472b6", "#db2777"];
export const WEIGHT_TANGENTIAL = ["Gt", "#fb923c", "#ea580c"];
