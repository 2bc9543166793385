#include "server/json_helper.h"

#include <cmath>
#include <limits>

namespace NetWork {
namespace {

[[noreturn]] void wrongType(const char* expected, const Json& v) {
    throw JsonMapError(std::string("expected ") + expected + ", got " + v.type_name());
}

template <class I>
I integer(const Json& v) {
    constexpr auto lo = std::numeric_limits<I>::min();
    constexpr auto hi = std::numeric_limits<I>::max();
    if (v.is_number_unsigned()) {
        auto u = v.get<uint64_t>();
        if (u > uint64_t(hi)) throw JsonMapError("integer " + std::to_string(u) + " out of range");
        return I(u);
    }
    if (v.is_number_integer()) {
        auto i = v.get<int64_t>();
        if (i < int64_t(lo) || i > int64_t(hi)) throw JsonMapError("integer " + std::to_string(i) + " out of range");
        return I(i);
    }
    if (v.is_number_float()) {
        double d = v.get<double>();
        // 2^63 is exact in double; int64's max is not, so compare against the bound above it.
        if (!(d == std::trunc(d)) || !(d >= double(lo)) || !(d < -double(lo))) {
            throw JsonMapError("number " + v.dump() + " is not an integer in range");
        }
        return I(d);
    }
    wrongType("an integer", v);
}

bool tooDeep(std::string_view text, int maxDepth) {
    int depth = 0;
    bool inString = false, escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') inString = true;
        else if (c == '{' || c == '[') {
            if (++depth > maxDepth) return true;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return false;
}

}  // namespace

namespace json_map {
void Assign(const Json& v, int32_t& out) { out = integer<int32_t>(v); }
void Assign(const Json& v, int64_t& out) { out = integer<int64_t>(v); }
void Assign(const Json& v, double& out) {
    if (!v.is_number()) wrongType("a number", v);
    out = v.get<double>();
}
void Assign(const Json& v, float& out) {
    double d = 0;
    Assign(v, d);
    if (std::abs(d) > double(std::numeric_limits<float>::max())) throw JsonMapError("number out of float range");
    out = float(d);
}
void Assign(const Json& v, bool& out) {
    if (!v.is_boolean()) wrongType("true or false", v);
    out = v.get<bool>();
}
void Assign(const Json& v, std::string& out) {
    if (!v.is_string()) wrongType("a string", v);
    out = v.get_ref<const std::string&>();
}
void Assign(const Json& v, Json& out) { out = v; }

void MemberReader::operator()(std::string_view name, std::string& out, DecimalText) const {
    auto it = j.find(name);
    if (it == j.end() || it->is_null()) return;
    if (it->is_string()) out = it->get<std::string>();
    else if (it->is_number()) out = it->dump();
    else throw JsonMapError(std::string(name) + ": expected a decimal, got " + it->type_name());
}
}  // namespace json_map

void JsonHelper::RequireObject(const Json& j) {
    if (!j.is_object()) wrongType("an object", j);
}

Result<Json> JsonHelper::Parse(std::string_view text) {
    if (tooDeep(text, MaxDepth)) {
        return Result<Json>::Fail("JSON nested deeper than " + std::to_string(MaxDepth) + " levels");
    }
    try {
        return Result<Json>::Ok(Json::parse(text));
    } catch (const std::exception& e) {
        return Result<Json>::Fail(e.what());
    }
}

}  // namespace NetWork
