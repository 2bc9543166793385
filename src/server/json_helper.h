#pragma once
// JSON records mapped by exact member name. A missing or null member keeps the field's
// default; members a record does not declare are ignored. Each record has a
// `void from_json(const Json&, Record&)` in its own namespace that reads its members with
// JsonHelper::Read; a record that extends another reads the base first:
//
//   void from_json(const Json& j, ChargeMallResponse& r) {
//       from_json(j, static_cast<Response&>(r));
//       JsonHelper::Read(j, "data", r.data);
//   }
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "server/result.h"

namespace NetWork {

using Json = nlohmann::json;

// Raised only inside the mapping and turned into a failure value by ToObject.
struct JsonMapError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

namespace json_map {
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
void Assign(const Json& v, T& out);  // a record: its from_json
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

    // Compact JSON text; a string-keyed map becomes an object. Text that is not UTF-8 is
    // written with U+FFFD in its place.
    template <class T>
    static std::string ToJson(const T& value) {
        return Json(value).dump(-1, ' ', false, Json::error_handler_t::replace);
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

template <class T>
void Assign(const Json& v, T& out) {
    from_json(v, out);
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
