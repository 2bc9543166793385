#include "server/json_helper.h"

#include <cmath>
#include <limits>

namespace NetWork::json_read {
namespace {

std::string wrongType(const char* expected, const Scalar& v) {
    return std::string("expected ") + expected + ", got " + v.TypeName();
}

template <class I>
std::string integer(I& out, const Scalar& v) {
    constexpr auto lo = std::numeric_limits<I>::min();
    constexpr auto hi = std::numeric_limits<I>::max();
    switch (v.kind) {
        case Scalar::Unsigned:
            if (v.u > uint64_t(hi)) return "integer " + std::to_string(v.u) + " out of range";
            out = I(v.u);
            return "";
        case Scalar::Integer:
            if (v.i < int64_t(lo) || v.i > int64_t(hi)) return "integer " + std::to_string(v.i) + " out of range";
            out = I(v.i);
            return "";
        case Scalar::Float:
            // 2^63 is exact in double; int64's max is not, so compare against the bound above it.
            if (!(v.d == std::trunc(v.d)) || !(v.d >= double(lo)) || !(v.d < -double(lo)))
                return "number " + Json(v.d).dump() + " is not an integer in range";
            out = I(v.d);
            return "";
        default: return wrongType("an integer", v);
    }
}

double number(const Scalar& v) { return v.kind == Scalar::Float ? v.d : v.kind == Scalar::Integer ? double(v.i) : double(v.u); }
bool isNumber(const Scalar& v) { return v.kind == Scalar::Integer || v.kind == Scalar::Unsigned || v.kind == Scalar::Float; }

const Ops decimalOps = {"a decimal",
                        [](void* t, Scalar& v) { return FitDecimal(*static_cast<std::string*>(t), v); },
                        nullptr, nullptr, nullptr, nullptr};

// The reader: each event goes to the slot of the value it belongs to.
class Handler {
public:
    explicit Handler(Slot root) : root_(root) {}

    bool null() {
        Slot s = next();
        // A null member or element keeps its default; a null text is not a record.
        if (frames_.empty() && s.ops) return fail(std::string("expected ") + s.ops->expected + ", got null");
        return true;
    }
    bool boolean(bool b) {
        Scalar v;
        v.kind = Scalar::Bool;
        v.b = b;
        return scalar(v);
    }
    bool number_integer(int64_t i) {
        Scalar v;
        v.kind = Scalar::Integer;
        v.i = i;
        return scalar(v);
    }
    bool number_unsigned(uint64_t u) {
        Scalar v;
        v.kind = Scalar::Unsigned;
        v.u = u;
        return scalar(v);
    }
    bool number_float(double d, const std::string&) {
        Scalar v;
        v.kind = Scalar::Float;
        v.d = d;
        return scalar(v);
    }
    bool string(std::string& s) {
        Scalar v;
        v.kind = Scalar::String;
        v.s = &s;
        return scalar(v);
    }
    bool binary(Json::binary_t&) { return true; }
    bool start_object(std::size_t) {
        if (++depth_ > JsonHelper::MaxDepth) return tooDeep();
        Slot s = next();
        if (s.ops && !s.ops->member) return fail(std::string("expected ") + s.ops->expected + ", got object");
        if (s.ops) s.ops->beginObject(s.target);
        frames_.push_back(Frame{s, false, {}, 0});
        return true;
    }
    bool key(std::string& k) {
        Frame& f = frames_.back();
        f.key = k;
        pending_ = f.slot.ops ? f.slot.ops->member(f.slot.target, f.key) : Slot{};
        return true;
    }
    bool end_object() {
        --depth_;
        frames_.pop_back();
        return true;
    }
    bool start_array(std::size_t) {
        if (++depth_ > JsonHelper::MaxDepth) return tooDeep();
        Slot s = next();
        if (s.ops && !s.ops->element) return fail(std::string("expected ") + s.ops->expected + ", got array");
        if (s.ops) s.ops->beginArray(s.target);
        frames_.push_back(Frame{s, true, {}, 0});
        return true;
    }
    bool end_array() { return end_object(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        if (error_.empty()) error_ = e.what();
        return false;
    }

    std::string& error() { return error_; }

private:
    struct Frame {
        Slot slot;
        bool array;
        std::string key;
        std::size_t index;  // elements begun
    };

    // The slot of the value that starts now.
    Slot next() {
        if (frames_.empty()) return root_;
        Frame& f = frames_.back();
        if (!f.array) return pending_;
        ++f.index;
        return f.slot.ops ? f.slot.ops->element(f.slot.target) : Slot{};
    }
    bool scalar(Scalar& v) {
        Slot s = next();
        if (!s.ops) return true;
        if (!s.ops->scalar) return fail(wrongType(s.ops->expected, v));
        std::string why = s.ops->scalar(s.target, v);
        return why.empty() || fail(why);
    }
    // The reason behind the member path it happened at: "data: list: [0]: id: ...".
    bool fail(const std::string& why) {
        for (const Frame& f : frames_) error_ += f.array ? "[" + std::to_string(f.index - 1) + "]: " : f.key + ": ";
        error_ += why;
        return false;
    }
    bool tooDeep() {
        error_ = "JSON nested deeper than " + std::to_string(JsonHelper::MaxDepth) + " levels";
        return false;
    }

    Slot root_;
    Slot pending_;
    std::vector<Frame> frames_;
    int depth_ = 0;
    std::string error_;
};

}  // namespace

std::string Fit(int32_t& out, Scalar& v) { return integer(out, v); }
std::string Fit(int64_t& out, Scalar& v) { return integer(out, v); }
std::string Fit(double& out, Scalar& v) {
    if (!isNumber(v)) return wrongType("a number", v);
    out = number(v);
    return "";
}
std::string Fit(float& out, Scalar& v) {
    if (!isNumber(v)) return wrongType("a number", v);
    double d = number(v);
    if (std::abs(d) > double(std::numeric_limits<float>::max())) return "number out of float range";
    out = float(d);
    return "";
}
std::string Fit(bool& out, Scalar& v) {
    if (v.kind != Scalar::Bool) return wrongType("true or false", v);
    out = v.b;
    return "";
}
std::string Fit(std::string& out, Scalar& v) {
    if (v.kind != Scalar::String) return wrongType("a string", v);
    out = std::move(*v.s);
    return "";
}
std::string FitDecimal(std::string& out, Scalar& v) {
    switch (v.kind) {
        case Scalar::String: out = std::move(*v.s); return "";
        case Scalar::Integer: out = std::to_string(v.i); return "";
        case Scalar::Unsigned: out = std::to_string(v.u); return "";
        case Scalar::Float: out = Json(v.d).dump(); return "";
        default: return wrongType("a decimal", v);
    }
}

Json ToJson(Scalar& v) {
    switch (v.kind) {
        case Scalar::Bool: return Json(v.b);
        case Scalar::Integer: return Json(v.i);
        case Scalar::Unsigned: return Json(v.u);
        case Scalar::Float: return Json(v.d);
        case Scalar::String: return Json(std::move(*v.s));
    }
    return Json();
}

void MemberFinder::operator()(std::string_view name, std::string& field, DecimalText) {
    if (!found.ops && name == key) found = Slot{&field, &decimalOps};
}

std::string Read(std::string_view text, Slot root) {
    Handler h(root);
    try {
        if (Json::sax_parse(text.begin(), text.end(), &h) && h.error().empty()) return "";
    } catch (const std::exception& e) {
        if (h.error().empty()) h.error() = e.what();
    }
    if (h.error().empty()) h.error() = "the text could not be read";
    return std::move(h.error());
}

}  // namespace NetWork::json_read
