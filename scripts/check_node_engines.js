// Checks the running Node.js against the `engines.node` range of every package in the given npm lock
// files, so that scripts/setup can say what is wrong before any test fails on it:
//   node scripts/check_node_engines.js LOCK_FILE...
// Exits 1 with one line per package that refuses this Node.js, 0 when all accept it.
// Plain old syntax on purpose: it has to run on the old Node.js it is about to reject.
"use strict";
var fs = require("fs");

function parseVersion(text) {
    var m = /^v?(\d+|[xX*])(?:\.(\d+|[xX*]))?(?:\.(\d+|[xX*]))?/.exec(text.trim());
    if (!m) return null;
    var parts = [m[1], m[2], m[3]];
    var nums = [];
    for (var i = 0; i < 3; i++) {
        if (parts[i] === undefined || /[xX*]/.test(parts[i])) break;
        nums.push(Number(parts[i]));
    }
    return nums;  // the numbers given; fewer than three means the rest are wildcards
}

function compare(a, b) {
    for (var i = 0; i < 3; i++) {
        if (a[i] !== b[i]) return a[i] < b[i] ? -1 : 1;
    }
    return 0;
}

function pad(nums) {
    var out = nums.slice();
    while (out.length < 3) out.push(0);
    return out;
}

// The upper bound (exclusive) of a partial version: 18 -> 19.0.0, 18.14 -> 18.15.0.
function bump(nums) {
    if (nums.length === 0) return null;
    var out = pad(nums.slice(0, nums.length));
    out[nums.length - 1] += 1;
    for (var i = nums.length; i < 3; i++) out[i] = 0;
    return out;
}

// One comparator (">=18", "^4.1", "1.x", "~2.0.3") as a test of a full version.
function comparator(token) {
    var m = /^(>=|<=|>|<|=|\^|~)?\s*(.*)$/.exec(token);
    var op = m[1] || "";
    var nums = parseVersion(m[2]);
    if (nums === null) return null;
    var low = pad(nums);
    if (op === ">=") return function (v) { return compare(v, low) >= 0; };
    if (op === "<") return function (v) { return compare(v, low) < 0; };
    if (op === ">") {
        var above = nums.length < 3 ? bump(nums) : low;
        return function (v) { return nums.length < 3 ? compare(v, above) >= 0 : compare(v, low) > 0; };
    }
    if (op === "<=") {
        var top = nums.length < 3 ? bump(nums) : null;
        return function (v) { return top ? compare(v, top) < 0 : compare(v, low) <= 0; };
    }
    var high;
    if (op === "^") {
        var first = 0;
        while (first < nums.length - 1 && nums[first] === 0) first++;
        high = bump(nums.slice(0, first + 1));
    } else if (op === "~") {
        high = bump(nums.slice(0, Math.max(1, Math.min(2, nums.length))));
    } else {
        if (nums.length === 0) return function () { return true; };
        high = nums.length < 3 ? bump(nums) : null;
    }
    return function (v) {
        if (high === null) return compare(v, low) === 0;
        return compare(v, low) >= 0 && compare(v, high) < 0;
    };
}

// A whole range: alternatives joined by "||", each a list of comparators (or "A - B").
function satisfies(version, range) {
    var alternatives = range.split("||");
    for (var i = 0; i < alternatives.length; i++) {
        var text = alternatives[i].trim().replace(/(>=|<=|>|<|=|\^|~)\s+/g, "$1");
        var hyphen = /^(\S+)\s+-\s+(\S+)$/.exec(text);
        var tokens = hyphen ? [">=" + hyphen[1], "<=" + hyphen[2]] : text.split(/\s+/).filter(Boolean);
        var ok = true;
        for (var j = 0; j < tokens.length; j++) {
            var test = comparator(tokens[j]);
            if (test === null) return null;
            if (!test(version)) {
                ok = false;
                break;
            }
        }
        if (ok) return true;
    }
    return false;
}

var current = pad(parseVersion(process.versions.node));
var refused = [];
var unread = [];
process.argv.slice(2).forEach(function (lockFile) {
    var lock = JSON.parse(fs.readFileSync(lockFile, "utf8"));
    var packages = lock.packages || {};
    Object.keys(packages).forEach(function (key) {
        var entry = packages[key];
        var range = entry.engines && entry.engines.node;
        if (typeof range !== "string") return;
        var name = key === "" ? lock.name : key.replace(/^.*node_modules\//, "") + "@" + entry.version;
        var ok = satisfies(current, range);
        if (ok === null) unread.push(lockFile + ": " + name + " asks for Node.js \"" + range + "\"");
        else if (!ok) refused.push(lockFile + ": " + name + " needs Node.js " + range);
    });
});
unread.forEach(function (line) {
    console.error("warning: cannot read the Node.js range of " + line);
});
if (refused.length > 0) {
    console.error("error: Node.js " + process.versions.node + " (" + process.execPath +
        ") is too old or too new for the test packages:");
    refused.forEach(function (line) { console.error("  " + line); });
    console.error("Install a Node.js that every range above accepts (Debian 12's nodejs package does), " +
        "or put one first on PATH, then run scripts/setup again.");
    process.exit(1);
}
