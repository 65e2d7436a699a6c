#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "json/json_text.h"
#include "studio/dispatch.h"
#include "studio/state.h"

namespace kinora::studio_test {

// Calls commands the way the page does: a name and the JSON text of an argument object.
struct PageHost {
    std::unique_ptr<ManagedState> state;

    explicit PageHost(std::optional<Scene> scene = std::nullopt, bool play = false,
                      StudioTheme theme = StudioTheme::LiquidOchre)
        : state(new_studio_state(std::move(scene), play, theme)) {}

    Result<std::string> call(const std::string& name, const std::string& args = "{}") {
        return dispatch_studio_command(*state, name, args);
    }

    // A command that must succeed, its result parsed.
    Json ok(const std::string& name, const std::string& args = "{}") {
        auto reply = call(name, args);
        EXPECT_TRUE(reply.ok()) << name << " " << args << ": " << (reply.ok() ? "" : reply.error());
        if (!reply.ok()) return Json();
        auto parsed = parse_json_text(*reply);
        EXPECT_TRUE(parsed.ok()) << *reply;
        return parsed.ok() ? *parsed : Json();
    }

    // A command that must fail; its error text.
    std::string fails(const std::string& name, const std::string& args = "{}") {
        auto reply = call(name, args);
        EXPECT_FALSE(reply.ok()) << name << " " << args << " answered " << (reply.ok() ? *reply : "");
        return reply.ok() ? std::string() : reply.error();
    }

    // Reads the state directly, with the lock, for checks the records do not show.
    template <typename Read>
    auto peek(Read read) {
        using T = std::invoke_result_t<Read, StudioState&>;
        std::optional<T> out;
        auto done = state->with_lock([&](StudioState& s) -> Status {
            out = read(s);
            return ok_status();
        });
        EXPECT_TRUE(done.ok());
        return *out;
    }
};

inline Vec2 point_of(const Json& p) { return {p[0].get<double>(), p[1].get<double>()}; }

}  // namespace kinora::studio_test
