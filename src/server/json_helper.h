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
// A string member that may arrive as a number passes `decimal` as a third argument. Types
// with no member list are read by their own from_json.
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "server/result.h"

namespace NetWork {

using Json = nlohmann::json;

// Raised only inside the mapping and turned into a failure value by ToObject.
struct JsonMapError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A decimal number kept as text: read from a string or a number, written as the string.
struct DecimalText {};
inline constexpr DecimalText decimal{};

namespace json_map {
struct MemberReader;
struct MemberWriter;
void Assign(const Json& v, int32_t& out);  // integers only (5.0 is one; 5.5 and "5" are not)
void Assign(const Json& v, int64_t& out);
void Assign(const Json& v, double& out);
void Assign(const Json& v, float& out);
void Assign(const Json& v, bool& out);
void Assign(const Json& v, std::string& out);
void Assign(const Json& v, Json& out);
template <class T>
void Assign(const Json& v, std::optional<T>& out);
template <class T>
void Assign(const Json& v, std::vector<T>& out);
template <class T>
void Assign(const Json& v, std::map<std::string, T>& out);
template <class T>
void Assign(const Json& v, T& out);  // a record: its member list (or its from_json)

template <class T>
Json Write(const T& value);
}  // namespace json_map

struct JsonHelper {
    // Deeper documents are refused before parsing: copying and writing JSON recurse.
    static constexpr int MaxDepth = 128;

    // Reads member `name` of the object `j` into `field` unless it is missing or null.
    template <class F>
    static void Read(const Json& j, std::string_view name, F& field);
    // Raises JsonMapError unless `j` is an object.
    static void RequireObject(const Json& j);

    static Result<Json> Parse(std::string_view text);

    // Compact JSON text; a string-keyed map and a record become objects (a record's empty
    // optional members are left out). Text that is not UTF-8 is written with U+FFFD in its place.
    template <class T>
    static std::string ToJson(const T& value) {
        return json_map::Write(value).dump(-1, ' ', false, Json::error_handler_t::replace);
    }

    // The text read into a new T, or the reason it could not be.
    template <class T>
    static Result<T> ToObject(std::string_view text);
};

namespace json_map {

template <class T>
void Assign(const Json& v, std::optional<T>& out) {
    T value{};
    Assign(v, value);
    out = std::move(value);
}

template <class T>
void Assign(const Json& v, std::vector<T>& out) {
    if (!v.is_array()) throw JsonMapError(std::string("expected an array, got ") + v.type_name());
    std::vector<T> items(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i].is_null()) continue;
        try {
            Assign(v[i], items[i]);
        } catch (const JsonMapError& e) {
            throw JsonMapError("[" + std::to_string(i) + "]: " + e.what());
        }
    }
    out = std::move(items);
}

template <class T>
void Assign(const Json& v, std::map<std::string, T>& out) {
    if (!v.is_object()) throw JsonMapError(std::string("expected an object, got ") + v.type_name());
    std::map<std::string, T> items;
    for (auto it = v.begin(); it != v.end(); ++it) {
        auto& slot = items[it.key()];
        if (it.value().is_null()) continue;
        try {
            Assign(it.value(), slot);
        } catch (const JsonMapError& e) {
            throw JsonMapError(it.key() + ": " + e.what());
        }
    }
    out = std::move(items);
}

struct MemberReader {
    const Json& j;
    template <class F>
    void operator()(std::string_view name, F& field) const;
    void operator()(std::string_view name, std::string& field, DecimalText) const;
};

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
void Assign(const Json& v, T& out) {
    if constexpr (requires(MemberReader& rd) { Members(rd, out); }) {
        if (!v.is_object()) throw JsonMapError(std::string("expected an object, got ") + v.type_name());
        MemberReader rd{v};
        Members(rd, out);
    } else {
        from_json(v, out);
    }
}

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

template <class F>
void JsonHelper::Read(const Json& j, std::string_view name, F& field) {
    auto it = j.find(name);
    if (it == j.end() || it->is_null()) return;
    try {
        json_map::Assign(*it, field);
    } catch (const JsonMapError& e) {
        throw JsonMapError(std::string(name) + ": " + e.what());
    }
}

template <class F>
void json_map::MemberReader::operator()(std::string_view name, F& field) const {
    JsonHelper::Read(j, name, field);
}

template <class T>
Result<T> JsonHelper::ToObject(std::string_view text) {
    auto doc = Parse(text);
    if (!doc.ok) return Result<T>::Fail(std::move(doc.error));
    try {
        T value{};
        json_map::Assign(doc.value, value);
        return Result<T>::Ok(std::move(value));
    } catch (const std::exception& e) {
        return Result<T>::Fail(e.what());
    }
}

}  // namespace NetWork
