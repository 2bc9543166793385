#pragma once
// JSON records mapped by exact member name. A missing or null member keeps the field's
// default; members a record does not declare are ignored. Each record lists its members once,
// in its own namespace, and that list serves reading (JsonHelper::ToObject) and writing
// (JsonHelper::ToJson) alike; a record that extends another visits the base first:
//
//   template <class V>
//   void Members(V& v, ChargeMallResponse& r) {
//       Members(v, static_cast<Response&>(r));
//       v("data", r.data);
//   }
//
// A string member that may arrive as a number passes `decimal` as a third argument. Reading
// goes from the text straight into the record (no document of the whole text is built) and
// counts the nesting as it goes.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "server/result.h"

namespace NetWork {

using Json = nlohmann::json;

// A decimal number kept as text: read from a string or a number, written as the string.
struct DecimalText {};
inline constexpr DecimalText decimal{};

namespace json_read {

// A scalar of the text as the reader met it.
struct Scalar {
    enum Kind { Bool, Integer, Unsigned, Float, String };
    Kind kind = Bool;
    bool b = false;
    int64_t i = 0;
    uint64_t u = 0;
    double d = 0;
    std::string* s = nullptr;  // the reader's buffer: a target may take it
    const char* TypeName() const { return kind == Bool ? "boolean" : kind == String ? "string" : "number"; }
};

struct Ops;
// Where a value of the text goes; without ops the value is skipped.
struct Slot {
    void* target = nullptr;
    const Ops* ops = nullptr;
};

// What a kind of target takes. A null entry: it takes no such value.
struct Ops {
    const char* expected;                          // "an integer", "an object", ...
    std::string (*scalar)(void* target, Scalar&);  // "" or why the value does not fit
    void (*beginObject)(void* target);             // resets the target
    Slot (*member)(void* target, const std::string& key);
    void (*beginArray)(void* target);  // resets the target
    Slot (*element)(void* target);
};

std::string Fit(int32_t& out, Scalar& v);  // integers only (5.0 is one; 5.5 and "5" are not)
std::string Fit(int64_t& out, Scalar& v);
std::string Fit(double& out, Scalar& v);
std::string Fit(float& out, Scalar& v);
std::string Fit(bool& out, Scalar& v);
std::string Fit(std::string& out, Scalar& v);
std::string FitDecimal(std::string& out, Scalar& v);
Json ToJson(Scalar& v);

template <class T>
const Ops* OpsOf();
template <class T>
Slot SlotOf(T& field) {
    return Slot{&field, OpsOf<T>()};
}

// The slot of the member named `key` of a record (none: the member is not the record's).
struct MemberFinder {
    std::string_view key;
    Slot found;
    template <class F>
    void operator()(std::string_view name, F& field) {
        if (!found.ops && name == key) found = SlotOf(field);
    }
    void operator()(std::string_view name, std::string& field, DecimalText);
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
template <class T>
struct IsMap : std::false_type {};
template <class T>
struct IsMap<std::map<std::string, T>> : std::true_type {};

template <class T>
const Ops* OpsOf() {
    if constexpr (IsOptional<T>::value) {
        // Filled only when a value other than null comes.
        using I = typename T::value_type;
        static const Ops* inner = OpsOf<I>();
        // Assigned rather than emplaced: clang decides a nested record with member defaults
        // cannot be made from nothing while its outer record is still being read.
        static auto item = [](void* t) -> I& {
            auto* o = static_cast<T*>(t);
            *o = I();
            return **o;
        };
        static auto has = [](void* t) -> I& { return **static_cast<T*>(t); };
        static const Ops ops = {
            inner->expected,
            inner->scalar ? +[](void* t, Scalar& v) { return inner->scalar(&item(t), v); } : nullptr,
            inner->beginObject ? +[](void* t) { inner->beginObject(&item(t)); } : nullptr,
            inner->member ? +[](void* t, const std::string& k) { return inner->member(&has(t), k); } : nullptr,
            inner->beginArray ? +[](void* t) { inner->beginArray(&item(t)); } : nullptr,
            inner->element ? +[](void* t) { return inner->element(&has(t)); } : nullptr,
        };
        return &ops;
    } else if constexpr (IsVector<T>::value) {
        static const Ops ops = {"an array", nullptr, nullptr, nullptr,
                                [](void* t) { static_cast<T*>(t)->clear(); },
                                [](void* t) { return SlotOf(static_cast<T*>(t)->emplace_back()); }};
        return &ops;
    } else if constexpr (IsMap<T>::value) {
        static const Ops ops = {"an object", nullptr, [](void* t) { static_cast<T*>(t)->clear(); },
                                [](void* t, const std::string& k) { return SlotOf((*static_cast<T*>(t))[k]); },
                                nullptr, nullptr};
        return &ops;
    } else if constexpr (std::is_same_v<T, Json>) {
        static const Ops ops = {
            "a value",
            [](void* t, Scalar& v) {
                *static_cast<Json*>(t) = ToJson(v);
                return std::string();
            },
            [](void* t) { *static_cast<Json*>(t) = Json::object(); },
            [](void* t, const std::string& k) { return SlotOf((*static_cast<Json*>(t))[k]); },
            [](void* t) { *static_cast<Json*>(t) = Json::array(); },
            [](void* t) {
                auto& j = *static_cast<Json*>(t);
                j.push_back(nullptr);
                return SlotOf(j.back());
            }};
        return &ops;
    } else if constexpr (requires(MemberFinder& f, T& r) { Members(f, r); }) {
        // A record met again (a repeated member) starts afresh, as the last one wins.
        static const Ops ops = {"an object", nullptr, [](void* t) { *static_cast<T*>(t) = T{}; },
                                [](void* t, const std::string& k) {
                                    MemberFinder f{k, {}};
                                    Members(f, *static_cast<T*>(t));
                                    return f.found;
                                },
                                nullptr, nullptr};
        return &ops;
    } else {
        static const Ops ops = {std::is_same_v<T, std::string> ? "a string"
                                : std::is_same_v<T, bool>      ? "true or false"
                                : std::is_integral_v<T>        ? "an integer"
                                                               : "a number",
                                [](void* t, Scalar& v) { return Fit(*static_cast<T*>(t), v); }, nullptr, nullptr,
                                nullptr, nullptr};
        return &ops;
    }
}

// Reads the text into the slot: "" or why not (the parser's reason, the nesting limit, or the
// member path and what did not fit, "data: list: [0]: id: expected an integer, got string").
std::string Read(std::string_view text, Slot root);

}  // namespace json_read

namespace json_map {
template <class T>
Json Write(const T& value);

struct MemberWriter {
    Json& j;
    template <class F>
    void operator()(std::string_view name, const F& field) const {
        if constexpr (requires { field.has_value(); }) {
            if (!field) return;
            j[std::string(name)] = Write(*field);
        } else {
            j[std::string(name)] = Write(field);
        }
    }
    void operator()(std::string_view name, const std::string& field, DecimalText) const { j[std::string(name)] = field; }
};

template <class T>
Json Write(const T& value) {
    if constexpr (requires(MemberWriter& w, T& r) { Members(w, r); }) {
        Json j = Json::object();
        MemberWriter w{j};
        // The writer only reads the members it is shown.
        Members(w, const_cast<T&>(value));
        return j;
    } else if constexpr (requires { value.has_value(); }) {
        return value ? Write(*value) : Json();
    } else if constexpr (std::is_same_v<T, Json> || std::is_arithmetic_v<T> || std::is_convertible_v<T, std::string>) {
        return Json(value);
    } else if constexpr (requires { value.begin()->second; }) {
        Json j = Json::object();
        for (const auto& [k, item] : value) j[k] = Write(item);
        return j;
    } else {
        Json j = Json::array();
        for (const auto& item : value) j.push_back(Write(item));
        return j;
    }
}

}  // namespace json_map

struct JsonHelper {
    // Deeper documents are refused: writing JSON recurses.
    static constexpr int MaxDepth = 128;

    // Compact JSON text; a string-keyed map and a record become objects (a record's empty
    // optional members are left out). Text that is not UTF-8 is written with U+FFFD in its place.
    template <class T>
    static std::string ToJson(const T& value) {
        return json_map::Write(value).dump(-1, ' ', false, Json::error_handler_t::replace);
    }

    // Appends `text` as a JSON string exactly as ToJson writes it (UTF-8 kept, bytes that are
    // not UTF-8 as U+FFFD); a text that needs no escaping is copied as it is.
    static void AppendString(std::string& out, std::string_view text) {
        bool plain = true;
        for (char c : text) {
            const auto u = static_cast<unsigned char>(c);
            if (u < 0x20 || u >= 0x7f || c == '"' || c == '\\') {
                plain = false;
                break;
            }
        }
        if (!plain) {
            out += Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
            return;
        }
        out += '"';
        out += text;
        out += '"';
    }

    // The text read into a new T, or the reason it could not be.
    template <class T>
    static Result<T> ToObject(std::string_view text) {
        T value{};
        std::string why = json_read::Read(text, json_read::SlotOf(value));
        if (!why.empty()) return Result<T>::Fail(std::move(why));
        return Result<T>::Ok(std::move(value));
    }
};

}  // namespace NetWork
