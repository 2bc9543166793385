#pragma once
// The envelope every game-server answer shares. Each API's answer class derives from
// Response, adds its `data` field and a from_json that reads the base first (json_helper.h).
#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "server/http_resp_code.h"
#include "server/json_helper.h"

namespace NetWork {

struct PopupNotice {
    int32_t id = 0;
    int32_t type = 0;
    int32_t start_time = 0;  // Unix seconds
    int32_t end_time = 0;
    std::string title;
    std::string describe;
};

struct HttpNotification {
    std::string name;
};

class Response {
public:
    Response() = default;
    Response(int32_t code, std::string error) : code(code), error(std::move(error)) {}
    virtual ~Response() = default;
    Response(const Response&) = default;
    Response(Response&&) = default;
    Response& operator=(const Response&) = default;
    Response& operator=(Response&&) = default;

    int32_t code = 0;
    std::optional<int32_t> time;  // Unix seconds, when the server sends it
    std::string message;
    std::string error;
    std::vector<std::string> errors;
    std::map<std::string, Json> tag;
    std::optional<PopupNotice> popup_notice;
    std::vector<HttpNotification> notification;

    int32_t TimeSpan() const { return time.value_or(0); }
    bool HasPopupNotice() const { return popup_notice.has_value(); }
    const std::string& Error() const { return error; }

    // Never fails: a text that does not read as a T gives a T with code SerializeFail and
    // the reason in `error`.
    template <class T>
    static T ToObject(std::string_view json) {
        static_assert(std::is_base_of_v<Response, T>, "an answer class derives from Response");
        auto parsed = JsonHelper::ToObject<T>(json);
        if (parsed.ok) return std::move(parsed.value);
        T failed{};
        failed.code = HttpRespCode::SerializeFail;
        failed.error = std::move(parsed.error);
        return failed;
    }
};

// One member list per record, read and written alike (json_helper.h).
template <class V>
void Members(V& v, PopupNotice& r) {
    v("id", r.id);
    v("type", r.type);
    v("start_time", r.start_time);
    v("end_time", r.end_time);
    v("title", r.title);
    v("describe", r.describe);
}

template <class V>
void Members(V& v, HttpNotification& r) {
    v("name", r.name);
}

template <class V>
void Members(V& v, Response& r) {
    v("code", r.code);
    v("time", r.time);
    v("message", r.message);
    v("error", r.error);
    v("errors", r.errors);
    v("tag", r.tag);
    v("popup_notice", r.popup_notice);
    v("notification", r.notification);
}

// An answer of the catalogue: the envelope, then its "data".
template <class V, class R>
    requires std::derived_from<R, Response> && requires(R& r) { r.data; }
void Members(V& v, R& r) {
    Members(v, static_cast<Response&>(r));
    v("data", r.data);
}

}  // namespace NetWork
