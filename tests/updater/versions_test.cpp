/*
 * Checks the pure functions behind the update decision: cleaning a tag, splitting it into numbers,
 * comparing two versions, and listing the asset names to look for on a platform.
 */
#include "updater/versions.h"

#include <gtest/gtest.h>

namespace kinora {
namespace {

// Outer white space goes first, then every v or V at the start. A tag beginning with any other
// letter is left alone.
TEST(VersionFromTag, StripsBlanksAndEveryLeadingV) {
    EXPECT_EQ(version_from_tag("v0.14.2"), "0.14.2");
    EXPECT_EQ(version_from_tag("  vVv1.0 "), "1.0");
    EXPECT_EQ(version_from_tag("\u00A0V0.15\u2003"), "0.15");  // no-break and em spaces are white space
    EXPECT_EQ(version_from_tag("release v1"), "release v1");
    EXPECT_EQ(version_from_tag("v 1.0"), " 1.0");  // white space after the letters stays
}

// Anything but an ASCII digit separates, and empty runs give nothing: "v007.x..9" becomes 7 and 9.
TEST(VersionComponents, DigitRunsAreNumbers) {
    EXPECT_EQ(version_components("0.14.2"), (std::vector<uint64_t>{0, 14, 2}));
    EXPECT_EQ(version_components("0.14.2-rc1"), (std::vector<uint64_t>{0, 14, 2, 1}));
    EXPECT_EQ(version_components("v007.x..9"), (std::vector<uint64_t>{7, 9}));
    EXPECT_EQ(version_components("nightly"), (std::vector<uint64_t>{}));
    // Other scripts' digits only separate; 2^64 does not fit and counts as 0.
    EXPECT_EQ(version_components("1\u0663"
                                 "2"),
              (std::vector<uint64_t>{1, 2}));
    EXPECT_EQ(version_components("1.18446744073709551616.18446744073709551615"),
              (std::vector<uint64_t>{1, 0, 18446744073709551615ull}));
}

// The shorter list is filled up with zeros. So "0.14" is below 0.14.2 because 0 is less than 2,
// and "no digits" compares as 0.0.0.
TEST(CompareVersions, AgainstTheRunningVersion) {
    struct Case {
        const char* tag;
        int expected;  // compared with 0.14.2
    } cases[] = {
        {"v0.14.2", 0},    {"0.14.2.0", 0}, {"no digits", -1}, {"0.14.10", 1}, {"0.14.2.1", 1},
        {"0.14.2-rc1", 1}, {"V0.15", 1},    {"0.9.99", -1},    {"1", 1},       {"0.14", -1},
    };
    for (const Case& c : cases) {
        const int got = compare_versions(c.tag, "0.14.2");
        // Reduces the result to -1, 0 or 1, as only its sign matters.
        EXPECT_EQ((got > 0) - (got < 0), c.expected) << c.tag;
    }
    EXPECT_EQ(compare_versions("", ""), 0);
    EXPECT_EQ(compare_versions("nightly", ""), 0);
}

// The AppImage flag swaps the order on Linux only. macOS lists its own architecture first and the
// other second, spelling aarch64 as arm64. Platform names must match exactly, so "Linux" gives an
// empty list, as an unknown system does.
TEST(ReleaseAssetCandidates, PerPlatformInPreferenceOrder) {
    using List = std::vector<std::string>;
    EXPECT_EQ(release_asset_candidates("v0.15.0", "linux", "x86_64", false),
              (List{"kinora-physics-linux-x86_64.tar.gz", "Kinora_Physics-0.15.0-x86_64.AppImage"}));
    EXPECT_EQ(release_asset_candidates("v0.15.0", "linux", "x86_64", true),
              (List{"Kinora_Physics-0.15.0-x86_64.AppImage", "kinora-physics-linux-x86_64.tar.gz"}));
    EXPECT_EQ(release_asset_candidates("1.0", "linux", "aarch64", true),
              (List{"Kinora_Physics-1.0-aarch64.AppImage", "kinora-physics-linux-aarch64.tar.gz"}));
    EXPECT_EQ(release_asset_candidates("1.0", "macos", "aarch64", false),
              (List{"kinora-physics-macos-arm64.tar.gz", "kinora-physics-macos-x86_64.tar.gz"}));
    EXPECT_EQ(release_asset_candidates("1.0", "macos", "x86_64", true),
              (List{"kinora-physics-macos-x86_64.tar.gz", "kinora-physics-macos-arm64.tar.gz"}));
    EXPECT_EQ(release_asset_candidates("1.0", "windows", "aarch64", false), (List{"kinora-physics.exe"}));
    EXPECT_EQ(release_asset_candidates("1.0", "Linux", "x86_64", false), List{});
    EXPECT_EQ(release_asset_candidates("1.0", "freebsd", "x86_64", false), List{});
}

}  // namespace
}  // namespace kinora
