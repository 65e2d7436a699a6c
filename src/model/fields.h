#pragma once

// Each record's one list of its fields, kept beside the record: the key its forms use, the member, the
// kind of value, how the scene file keeps it and which front ends take it. The scene file's table, the
// field ranges, the studio's views and patches and the agent's schemas and argument readers are all
// built from these lists, so a new field is its member and its row (plus a widget where one shows it).

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "model/vec2.h"

namespace kinora {

// What a front end needs to know to read, write or show a value without knowing the field.
enum class FieldKind : std::uint8_t {
    Id,        // 64-bit unsigned
    Count,     // 32-bit unsigned
    Byte,      // 8-bit unsigned
    Integer,   // 32-bit signed
    Number,    // 64-bit float
    Flag,      // boolean
    Text,      // UTF-8 text
    Point,     // Vec2
    Colour,    // three bytes
    Compound,  // a shape, an anchor, a list, an optional or a nested record: each form names its own
};

template <class T>
consteval FieldKind kind_of() {
    if constexpr (std::is_same_v<T, std::uint64_t>) return FieldKind::Id;
    if constexpr (std::is_same_v<T, std::uint32_t>) return FieldKind::Count;
    if constexpr (std::is_same_v<T, std::uint8_t>) return FieldKind::Byte;
    if constexpr (std::is_same_v<T, std::int32_t>) return FieldKind::Integer;
    if constexpr (std::is_same_v<T, double>) return FieldKind::Number;
    if constexpr (std::is_same_v<T, bool>) return FieldKind::Flag;
    if constexpr (std::is_same_v<T, std::string>) return FieldKind::Text;
    if constexpr (std::is_same_v<T, Vec2>) return FieldKind::Point;
    if constexpr (std::is_same_v<T, std::array<std::uint8_t, 3>>) return FieldKind::Colour;
    return FieldKind::Compound;
}

// How the scene file keeps a field.
enum class Stored : std::uint8_t {
    Required,   // reading fails with "missing field `{}`" without it
    Defaulted,  // absent, it keeps the value the record's initialiser gives
    Nullable,   // absent from an object it reads as null, but the array form must give it
    InMemory,   // never written nor read: a runtime value that follows the record
};

// The front ends that take a field besides the scene file, as flags.
enum FieldUse : std::uint8_t {
    kStudioView = 1,     // the studio's snapshot shows it, at its place in the list
    kStudioPatch = 2,    // the studio's inspector edits it: a member of update_selected_cmd's patch
    kAgentArgument = 4,  // the agent's tools take it as an argument of the same name
};

template <class R, class T>
struct Field {
    using Record = R;
    using Type = T;
    std::string_view key;
    T R::*member;
    Stored stored;
    std::uint8_t uses;
    FieldKind kind;

    constexpr bool saved() const { return stored != Stored::InMemory; }
    constexpr bool used_by(FieldUse use) const { return (uses & use) != 0; }
};

template <class R, class T>
constexpr Field<R, T> field(std::string_view key, T R::*member, Stored stored, std::uint8_t uses = 0) {
    return {key, member, stored, uses, kind_of<T>()};
}

template <class R, class... Rows>
struct FieldList {
    using Record = R;
    std::string_view type_name;  // "PinJoint": what the file's messages call the record
    std::string_view name;       // "pin": what the field ranges and the page's keys call it
    std::tuple<Rows...> rows;
    static constexpr std::size_t size = sizeof...(Rows);
};

template <class R, class... Rows>
constexpr FieldList<R, Rows...> fields(std::string_view type_name, std::string_view name, Rows... rows) {
    static_assert((std::is_same_v<typename Rows::Record, R> && ...), "every row is a member of the record");
    return {type_name, name, {rows...}};
}

// Each record's list, declared beside the record as a specialisation with a `static constexpr list`.
template <class R>
struct RecordFields;

// Row I of a record's list as a type, so that its member can be a template argument.
template <class R, std::size_t I>
struct FieldAt {
    using Record = R;
    static constexpr const auto& row = std::get<I>(RecordFields<R>::list.rows);
    static constexpr auto member = row.member;
    using Type = typename std::remove_cvref_t<decltype(row)>::Type;
};

// Calls f(FieldAt<R, I>{}) for every row in list order.
template <class R, class Fn>
constexpr void for_each_field(Fn&& f) {
    [&]<std::size_t... I>(std::index_sequence<I...>) { (f(FieldAt<R, I>{}), ...); }
    (std::make_index_sequence<RecordFields<R>::list.size>{});
}

template <class M>
struct MemberOf;
template <class R, class T>
struct MemberOf<T R::*> {
    using Record = R;
    using Type = T;
};

template <class A, class B>
constexpr bool same_member(A a, B b) {
    if constexpr (std::is_same_v<A, B>) {
        return a == b;
    } else {
        return false;
    }
}

// The row of a member in its record's list; a member the list lacks does not compile.
template <auto Member>
constexpr const auto& field_of() {
    using R = typename MemberOf<decltype(Member)>::Record;
    constexpr std::size_t index = [] {
        std::size_t found = RecordFields<R>::list.size;
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            ((same_member(std::get<I>(RecordFields<R>::list.rows).member, Member) ? void(found = I) : void()),
             ...);
        }
        (std::make_index_sequence<RecordFields<R>::list.size>{});
        return found;
    }();
    static_assert(index < RecordFields<R>::list.size, "the member has no row in its record's field list");
    return std::get<index>(RecordFields<R>::list.rows);
}

// A field's name as the ranges and the page know it: a member's record and key, or a quantity that a
// front end derives from members (a body's density) or shows in other units (an angle in degrees).
// Names compare by their texts: a sanitizer build cannot compare two variables' addresses at compile time.
struct FieldName {
    std::string_view record;
    std::string_view key;
    friend constexpr bool operator==(const FieldName&, const FieldName&) = default;
};

template <auto Member>
inline constexpr FieldName field_name{RecordFields<typename MemberOf<decltype(Member)>::Record>::list.name,
                                      field_of<Member>().key};

}  // namespace kinora
