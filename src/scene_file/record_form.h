#pragma once

// The one mechanism behind every record's file form, its reading messages and its JSON value: a record is
// a table of fields (name, required or default, and a form that reads, writes and converts the member), an
// enumeration a table of variants. record_tables.cpp builds each record's table from its field list
// (model/fields.h). Members are template arguments and the tables hold plain function pointers, which keeps
// these tables cheap to compile.

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "json/value_forms.h"
#include "model/result.h"

namespace kinora::form {

// Three bytes: red, green, blue.
struct Colour {
    using T = std::array<uint8_t, 3>;
    static Status read(const Json& v, T& out) {
        if (!v.is_array()) return invalid_type(v, "an array of length 3");
        for (size_t i = 0; i < 3; ++i) {
            if (i >= v.size()) return invalid_length(i, "an array of length 3");
            if (Status s = U8::read(v[i], out[i]); !s) return s;
        }
        if (v.size() > 3) return invalid_length(v.size(), "fewer elements in array");
        return ok_status();
    }
    static Status write(PrettyWriter& w, const T& c) {
        w.begin_array();
        for (uint8_t b : c) {
            w.element();
            w.write_u64(b);
        }
        w.end_array();
        return ok_status();
    }
    static Json value(const T& c) {
        return Json::array({Json(uint64_t{c[0]}), Json(uint64_t{c[1]}), Json(uint64_t{c[2]})});
    }
};

// A list refused, before any element is read, when it holds more than Limit::kMax elements; the message
// names the limit: "invalid length {}, expected {}" with the length and Limit::expected().
template <class Elem, class Limit>
struct BoundedList : List<Elem> {
    static Status read(const Json& v, typename List<Elem>::T& out) {
        if (v.is_array() && v.size() > Limit::kMax) return invalid_length(v.size(), Limit::expected());
        return List<Elem>::read(v, out);
    }
};

// ---- Records ------------------------------------------------------------------------------------------

template <class R>
struct Field {
    const char* name;
    bool required;
    Status (*read)(const Json&, R&);
    Status (*write)(PrettyWriter&, const R&);
    Json (*value)(const R&);
    void (*set_default)(R&);         // null for required fields
    bool required_in_array = false;  // defaulted when absent from an object, but not in the array form
};

template <class R>
struct RecordTable {
    std::string name;         // "Body"; also what a write error calls the record
    std::string length_text;  // "struct Body with 16 elements"
    std::vector<Field<R>> fields;
    uint64_t (*id)(const R&) = nullptr;  // records with an id name it in write errors
    bool names_itself = true;            // false for parts of a record (a point, a shape's sizes)
    std::string type_text() const { return "struct " + name; }
};

// Each record type's one table, defined in record_tables.cpp.
template <class R>
const RecordTable<R>& record_table();

template <class M>
struct MemberPointer;
template <class R, class T>
struct MemberPointer<T R::*> {
    using Record = R;
};
template <auto Member>
using RecordOf = typename MemberPointer<decltype(Member)>::Record;

// A record as its type's initialisers leave it: the one source of every absent member's default.
template <class R>
const R& fresh_record() {
    static const R fresh{};
    return fresh;
}

// The member `Member` of a record in form F.
template <auto Member, class F>
struct MemberForm {
    using R = RecordOf<Member>;
    static Status read(const Json& v, R& r) { return F::read(v, r.*Member); }
    static Status write(PrettyWriter& w, const R& r) { return F::write(w, r.*Member); }
    static Json value(const R& r) { return F::value(r.*Member); }
    static void set_default(R& r) { r.*Member = fresh_record<R>().*Member; }
};

template <auto Member, class F>
Field<RecordOf<Member>> required(const char* name) {
    using M = MemberForm<Member, F>;
    return {name, true, &M::read, &M::write, &M::value, nullptr};
}

// A member that may be absent: it then keeps the value the record type's initialiser gives it.
template <auto Member, class F>
Field<RecordOf<Member>> defaulted(const char* name) {
    using M = MemberForm<Member, F>;
    return {name, false, &M::read, &M::write, &M::value, &M::set_default};
}

// A value that an object may leave out (reading null) but an array must give.
template <auto Member, class F>
Field<RecordOf<Member>> optional_member(const char* name) {
    Field<RecordOf<Member>> field = defaulted<Member, F>(name);
    field.required_in_array = true;
    return field;
}

// Object form: members in the tree's (sorted) order, unknown ones skipped, then the absent required
// members in declaration order.
template <class R>
Status read_record_object(const Json& v, R& out, const RecordTable<R>& t) {
    uint64_t seen = 0;
    for (const auto& [key, member] : v.get_ref<const Json::object_t&>()) {
        for (size_t i = 0; i < t.fields.size(); ++i) {
            if (key != t.fields[i].name) continue;
            if (Status s = t.fields[i].read(member, out); !s) return s;
            seen |= uint64_t{1} << i;
            break;
        }
    }
    for (size_t i = 0; i < t.fields.size(); ++i) {
        if (seen & (uint64_t{1} << i)) continue;
        if (t.fields[i].required) return missing_field(t.fields[i].name);
        t.fields[i].set_default(out);
    }
    return ok_status();
}

// Array form: elements are the members by position; a missing tail takes defaults up to the first
// required member.
template <class R>
Status read_record_array(const Json& v, R& out, const RecordTable<R>& t) {
    const size_t n = v.size();
    for (size_t i = 0; i < t.fields.size(); ++i) {
        if (i < n) {
            if (Status s = t.fields[i].read(v[i], out); !s) return s;
        } else if (t.fields[i].required || t.fields[i].required_in_array) {
            return invalid_length(i, t.length_text);
        } else {
            t.fields[i].set_default(out);
        }
    }
    if (n > t.fields.size()) return invalid_length(n, "fewer elements in array");
    return ok_status();
}

template <class R>
Status write_record_object(PrettyWriter& w, const R& r, const RecordTable<R>& t) {
    if (t.names_itself) w.push_record(t.id ? t.name + " " + std::to_string(t.id(r)) : t.name);
    w.begin_object();
    for (const auto& f : t.fields) {
        w.member(f.name);
        w.push_field(f.name);
        Status s = f.write(w, r);
        w.pop();
        if (!s) return s;
    }
    w.end_object();
    if (t.names_itself) w.pop();
    return ok_status();
}

template <class R>
Json record_object_value(const R& r, const RecordTable<R>& t) {
    Json obj = Json::object();
    for (const auto& f : t.fields) obj[f.name] = f.value(r);
    return obj;
}

template <class R>
struct Record {
    using T = R;
    static Status read(const Json& v, R& out) {
        const auto& t = record_table<R>();
        if (v.is_object()) return read_record_object(v, out, t);
        if (v.is_array()) return read_record_array(v, out, t);
        return invalid_type(v, t.type_text());
    }
    static Status write(PrettyWriter& w, const R& r) { return write_record_object(w, r, record_table<R>()); }
    static Json value(const R& r) { return record_object_value(r, record_table<R>()); }
};

// ---- Enumerations (externally tagged) -----------------------------------------------------------------

enum class VariantKind { Unit, Newtype, Struct };

template <class E>
struct Variant {
    const char* name;
    VariantKind kind;
    Status (*read)(const Json*, E&);  // content: null pointer for a bare name
    Status (*write_content)(PrettyWriter&, const E&);
    Json (*content_value)(const E&);
};

template <class E>
struct EnumTable {
    std::vector<Variant<E>> variants;
    size_t (*index)(const E&);
    std::string expected() const {
        if (variants.size() == 2)
            return std::string("`") + variants[0].name + "` or `" + variants[1].name + "`";
        std::string s = "one of ";
        for (size_t i = 0; i < variants.size(); ++i) {
            if (i) s += ", ";
            s += std::string("`") + variants[i].name + "`";
        }
        return s;
    }
};

template <class E>
const EnumTable<E>& enum_table();

template <class E>
Status read_unit_content(const Json* content) {
    if (content && !content->is_null()) return invalid_type(*content, "unit");
    return ok_status();
}

// A unit variant of a plain enum.
template <auto Value>
Variant<decltype(Value)> unit_value(const char* name) {
    using E = decltype(Value);
    return {name, VariantKind::Unit,
            [](const Json* c, E& out) {
                if (Status s = read_unit_content<E>(c); !s) return s;
                out = Value;
                return ok_status();
            },
            nullptr, nullptr};
}

// A unit variant of a std::variant: the alternative holds nothing.
template <class E, class Alt>
Variant<E> unit_alternative(const char* name) {
    return {name, VariantKind::Unit,
            [](const Json* c, E& out) {
                if (Status s = read_unit_content<E>(c); !s) return s;
                out = Alt{};
                return ok_status();
            },
            nullptr, nullptr};
}

// A newtype variant: the alternative holds one value of form F.
template <class E, auto Member, class F>
Variant<E> newtype_alternative(const char* name) {
    using Alt = RecordOf<Member>;
    return {name, VariantKind::Newtype,
            [](const Json* c, E& out) {
                Alt alt{};
                if (Status s = F::read(*c, alt.*Member); !s) return s;
                out = std::move(alt);
                return ok_status();
            },
            [](PrettyWriter& w, const E& e) { return F::write(w, std::get<Alt>(e).*Member); },
            [](const E& e) { return F::value(std::get<Alt>(e).*Member); }};
}

// A struct variant: the alternative is a record whose table gives its members; its content must be an object.
template <class E, class Alt>
Variant<E> struct_alternative(const char* name) {
    return {name, VariantKind::Struct,
            [](const Json* c, E& out) {
                if (!c->is_object()) return invalid_type(*c, "struct variant");
                Alt alt{};
                if (Status s = read_record_object(*c, alt, record_table<Alt>()); !s) return s;
                out = std::move(alt);
                return ok_status();
            },
            [](PrettyWriter& w, const E& e) {
                return write_record_object(w, std::get<Alt>(e), record_table<Alt>());
            },
            [](const E& e) { return record_object_value(std::get<Alt>(e), record_table<Alt>()); }};
}

template <class E>
struct Enum {
    using T = E;
    static Status read(const Json& v, E& out) {
        const auto& t = enum_table<E>();
        const std::string* name = nullptr;
        const Json* content = nullptr;
        if (v.is_string()) {
            name = &v.get_ref<const std::string&>();
        } else if (v.is_object()) {
            const auto& members = v.get_ref<const Json::object_t&>();
            if (members.size() != 1) return invalid_value(Json::object(), "map with a single key");
            name = &members.begin()->first;
            content = &members.begin()->second;
        } else {
            return invalid_type(v, "string or map");
        }
        for (const auto& var : t.variants) {
            if (*name != var.name) continue;
            if (!content && var.kind == VariantKind::Newtype)
                return invalid_type_text("unit variant", "newtype variant");
            if (!content && var.kind == VariantKind::Struct)
                return invalid_type_text("unit variant", "struct variant");
            return var.read(content, out);
        }
        return make_error("unknown variant `" + *name + "`, expected " + t.expected());
    }
    static Status write(PrettyWriter& w, const E& e) {
        const auto& var = enum_table<E>().variants[enum_table<E>().index(e)];
        if (var.kind == VariantKind::Unit) {
            return w.write_string(var.name);
        }
        w.begin_object();
        w.member(var.name);
        if (Status s = var.write_content(w, e); !s) return s;
        w.end_object();
        return ok_status();
    }
    static Json value(const E& e) {
        const auto& var = enum_table<E>().variants[enum_table<E>().index(e)];
        if (var.kind == VariantKind::Unit) return Json(var.name);
        Json obj = Json::object();
        obj[var.name] = var.content_value(e);
        return obj;
    }
};

}  // namespace kinora::form
