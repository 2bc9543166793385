#pragma once
// The pay center's answer envelope, the data record of each API and the order states.
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/json_helper.h"

namespace NetWorkPayC {

using NetWork::Json;

// A page script for the web view: the address marker of its page and the script text.
struct JavaScript {
    std::string sub_string;
    std::string script;
};

enum class QueryOrderState : int32_t {
    Creat = 0,
    Paying = 1,
    PayFailed = 2,
    PaySuccess = 3,
    PayBacking = 4,
    PayBacked = 5,
    PayCancel = 9,
};

class PayCenterResponse {
public:
    struct Error {
        int32_t error_code = 0;
        std::string error_msg;
    };

    std::string info;
    std::optional<int32_t> status;
    std::optional<Error> error;

    int32_t Status() const { return status.value_or(-1); }
    bool IsFailed() const { return Status() != 1; }
    // "error_code={0},error_msg={1}", or "" without an error record.
    std::string ErrorString() const;
    std::string ErrorStringToUser() const;

    // A text that is not an answer of this shape gives a record without "status" (so
    // IsFailed) and the reason in `parseError`; callers need no other check.
    template <class T>
    static T ToObject(std::string_view text) {
        auto parsed = NetWork::JsonHelper::ToObject<T>(text);
        if (parsed.ok) return std::move(parsed.value);
        T failed{};
        failed.parseError = std::move(parsed.error);
        return failed;
    }

    std::string parseError;  // not part of the answer
};

struct Monitor {
    std::vector<std::string> sub_string;
};

struct CardField {
    std::string key;
    std::string type;
    std::string title;
    std::string placeholder;
};

struct Helper {
    std::string sub_string;
    std::string content;  // IV text "#" Base64 ciphertext
};

class LaunchPaypalResponse : public PayCenterResponse {
public:
    struct Data {
        std::string step;
        std::string order_no;
        std::string app_order_id;
        std::string url;
        int32_t status = 0;
        Monitor monitor;
    };
    Data data;
    std::string ToJson() const;
};

class LaunchCreditCardResponse : public PayCenterResponse {
public:
    struct Data {
        std::string step;
        std::string order_no;
        std::string app_order_id;
        std::string url;
        int32_t status = 0;
        Monitor monitor;
        std::vector<CardField> fields;
        std::string request_id;
        std::optional<std::vector<Helper>> helpers;

        // The deciphered helper scripts (still Base64: the web view decodes them when it
        // shows them). None without "helpers"; entries that do not decipher are skipped.
        std::optional<std::vector<JavaScript>> HelperToJavaScript() const;
        std::optional<std::vector<JavaScript>> HelperToJavaScript(std::string_view appSecret) const;
    };
    Data data;
    std::string ToJson() const;
};

class QueryOrderResponse : public PayCenterResponse {
public:
    struct Data {
        std::string request_id;
        std::string order_no;
        std::string app_order_id;
        std::string currency;
        std::string amount;  // decimal numbers as text
        std::string fee;
        std::string net_amount;
        int32_t status = 0;  // QueryOrderState
        std::string created_at;
        std::string pay_at;
    };
    Data data;
    std::string ToJson() const;
};

class GetMerchantResponse : public PayCenterResponse {
public:
    struct Data {
        int32_t id = 0;
        std::string merchant_id;
        std::string gateway;
        std::string group;
    };
    Data data;
    std::string ToJson() const;
};

class LaunchApplePayResponse : public PayCenterResponse {
public:
    struct Data {
        std::string step;
        std::string order_no;
        std::string app_order_id;
        int32_t status = 0;
    };
    Data data;
    std::string ToJson() const;
};

// One member list per record, read and written alike (json_helper.h).
template <class V>
void Members(V& v, PayCenterResponse::Error& r) {
    v("error_code", r.error_code);
    v("error_msg", r.error_msg);
}

template <class V>
void Members(V& v, PayCenterResponse& r) {
    v("info", r.info);
    v("status", r.status);
    v("error", r.error);
}

// An answer of the pay center: the envelope, then its "data".
template <class V, class R>
    requires std::derived_from<R, PayCenterResponse> && requires(R& r) { r.data; }
void Members(V& v, R& r) {
    Members(v, static_cast<PayCenterResponse&>(r));
    v("data", r.data);
}

template <class V>
void Members(V& v, Monitor& r) {
    v("sub_string", r.sub_string);
}

template <class V>
void Members(V& v, CardField& r) {
    v("key", r.key);
    v("type", r.type);
    v("title", r.title);
    v("placeholder", r.placeholder);
}

template <class V>
void Members(V& v, Helper& r) {
    v("sub_string", r.sub_string);
    v("content", r.content);
}

template <class V>
void Members(V& v, LaunchPaypalResponse::Data& r) {
    v("step", r.step);
    v("order_no", r.order_no);
    v("app_order_id", r.app_order_id);
    v("url", r.url);
    v("status", r.status);
    v("monitor", r.monitor);
}

template <class V>
void Members(V& v, LaunchCreditCardResponse::Data& r) {
    v("step", r.step);
    v("order_no", r.order_no);
    v("app_order_id", r.app_order_id);
    v("url", r.url);
    v("status", r.status);
    v("monitor", r.monitor);
    v("fields", r.fields);
    v("request_id", r.request_id);
    v("helpers", r.helpers);
}

template <class V>
void Members(V& v, QueryOrderResponse::Data& r) {
    v("request_id", r.request_id);
    v("order_no", r.order_no);
    v("app_order_id", r.app_order_id);
    v("currency", r.currency);
    v("amount", r.amount, NetWork::decimal);
    v("fee", r.fee, NetWork::decimal);
    v("net_amount", r.net_amount, NetWork::decimal);
    v("status", r.status);
    v("created_at", r.created_at);
    v("pay_at", r.pay_at);
}

template <class V>
void Members(V& v, GetMerchantResponse::Data& r) {
    v("id", r.id);
    v("merchant_id", r.merchant_id);
    v("gateway", r.gateway);
    v("group", r.group);
}

template <class V>
void Members(V& v, LaunchApplePayResponse::Data& r) {
    v("step", r.step);
    v("order_no", r.order_no);
    v("app_order_id", r.app_order_id);
    v("status", r.status);
}

// The envelope of an answer that never reached the pay center's code (an HTTP error status,
// a transport failure, a call not sent): error code 0, or the client's code of why not.
std::string FailedEnvelopeText(std::string_view errorText, int32_t errorCode = 0);

}  // namespace NetWorkPayC
