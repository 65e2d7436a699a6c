/*
 * Checks that an environment variable can turn update checks off, with a guard object that puts
 * the variable back after the test.
 */
#include "updater/update_gate.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace kinora {
namespace {

// Restores the variable as the test run had it (CI sets it), whatever a case leaves behind.
class SavedVariable {
public:
    SavedVariable() {
        if (const char* v = std::getenv(kNoUpdateCheckVariable)) saved_ = v;
    }
    // An unset variable is removed again rather than set to empty, so the optional keeps the two
    // apart.
    ~SavedVariable() {
        if (saved_) {
            ::setenv(kNoUpdateCheckVariable, saved_->c_str(), 1);
        } else {
            ::unsetenv(kNoUpdateCheckVariable);
        }
    }

private:
    std::optional<std::string> saved_;
};

TEST(UpdateGate, AnyNonEmptyValueTurnsChecksOff) {
    SavedVariable saved;
    ::unsetenv(kNoUpdateCheckVariable);
    EXPECT_TRUE(update_checks_allowed());
    ::setenv(kNoUpdateCheckVariable, "", 1);
    EXPECT_TRUE(update_checks_allowed());
    // Only emptiness counts, not meaning: "0", "no" and a single blank turn checks off just as "1"
    // does.
    for (const char* off : {"1", "0", "no", " "}) {
        ::setenv(kNoUpdateCheckVariable, off, 1);
        const Status allowed = update_checks_allowed();
        ASSERT_FALSE(allowed) << off;
        EXPECT_EQ(allowed.error(), "update checks are turned off by KINORA_NO_UPDATE_CHECK");
    }
}

}  // namespace
}  // namespace kinora
