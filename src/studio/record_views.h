#pragma once

// A record's members in the studio's records, taken from its field list: the rows marked kStudioView, in
// list order, each written by its kind; where the view shows a row otherwise (an anchor as its world
// point, a velocity as the runtime reports it) a hook writes it in the row's place.

#include <array>
#include <cstddef>
#include <string_view>
#include <utility>

#include "model/fields.h"
#include "model/scene.h"
#include "studio/json_out.h"

namespace kinora {

inline void write_member(JsonOut& out, double v) { out.f64(v); }
inline void write_member(JsonOut& out, uint64_t v) { out.u64(v); }
inline void write_member(JsonOut& out, uint32_t v) { out.u64(v); }
inline void write_member(JsonOut& out, bool v) { out.boolean(v); }
inline void write_member(JsonOut& out, const std::string& v) { out.str(v); }
inline void write_member(JsonOut& out, Vec2 v) { out.point(v); }
inline void write_member(JsonOut& out, const Color& v) { out.color(v); }

// What the view writes in the place of a row: `write(key)` with the row's key.
template <auto Member, class Fn>
struct ViewHook {
    static constexpr auto member = Member;
    Fn write;
};
template <auto Member, class Fn>
ViewHook<Member, Fn> view_at(Fn write) {
    return {std::move(write)};
}

template <class At, class Hook>
void call_hook(Hook& hook) {
    if constexpr (same_member(Hook::member, At::member)) hook.write(At::row.key);
}

template <class At, class... Hooks>
void write_view_row(JsonOut& out, const typename At::Record& record, Hooks&... hooks) {
    if constexpr ((same_member(Hooks::member, At::member) || ...)) {
        (call_hook<At>(hooks), ...);
    } else if constexpr (At::row.used_by(kStudioView)) {
        static_assert(At::row.kind != FieldKind::Compound, "a compound member is shown through a hook");
        out.key(At::row.key);
        write_member(out, record.*At::member);
    }
}

// The record's view members, without the braces around them.
template <class R, class... Hooks>
void write_view(JsonOut& out, const R& record, Hooks... hooks) {
    for_each_field<R>([&](auto at) { write_view_row<decltype(at)>(out, record, hooks...); });
}

// The row indices of a record's list in ascending byte order of their keys.
template <class R>
consteval auto sorted_rows() {
    constexpr std::size_t n = RecordFields<R>::list.size;
    std::array<std::string_view, n> keys{};
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        ((keys[I] = std::get<I>(RecordFields<R>::list.rows).key), ...);
    }
    (std::make_index_sequence<n>{});
    std::array<std::size_t, n> order{};
    for (std::size_t i = 0; i < n; ++i) order[i] = i;
    for (std::size_t i = 1; i < n; ++i) {
        for (std::size_t j = i; j > 0 && keys[order[j]] < keys[order[j - 1]]; --j)
            std::swap(order[j], order[j - 1]);
    }
    return order;
}

// The view members in key order, as a value object of the page keeps them.
template <class R>
void write_sorted_view(JsonOut& out, const R& record) {
    static constexpr auto order = sorted_rows<R>();
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (write_view_row<FieldAt<R, order[I]>>(out, record), ...);
    }
    (std::make_index_sequence<order.size()>{});
}

}  // namespace kinora
