#pragma once
// The answer classes of the game-server API catalogue and their records, and the two records
// the client keeps for itself (DepositChargeData, JavaScript). Each answer adds its `data`.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "server/charge_mall_response.h"
#include "server/response.h"
#include "server/shared_records.h"

namespace NetWork {

struct ChargeChannel {
    std::string name;
    std::string method;
    std::string merchant_id;
};

// A URL fragment and the script the web payment view runs on a page whose address holds it.
struct JavaScript {
    std::string sub_string;
    std::string script;
};

// One charge to launch, filled by the deposit panel and the card form (not sent as such).
struct DepositChargeData {
    std::string name;
    std::string method;
    std::string merchant_id;
    std::string app_order_id;
    double amount = 0;
    std::string call_back_url;
    std::string currency;
    int32_t charge_id = 0;
};

class ChargeChannelResponse : public Response {
public:
    std::vector<ChargeChannel> data;
};

class ChargeRecommendChannelResponse : public Response {
public:
    // One input field of a payment form.
    struct Field {
        std::string key;
        std::string type;
        std::string title;
        std::string placeholder;
    };
    struct Data {
        std::string channel;
        std::vector<Field> fields;
    };
    Data data;
};

class ChargeCreateResponse : public Response {
public:
    // ChargeCreateCreditResponse reuses this type through an alias, so a member added here appears
    // in both answers.
    struct Monitor {
        std::vector<std::string> sub_string;  // fragments the web payment view watches for
    };
    struct Data {
        std::string step;
        int32_t charge_id = 0;
        std::string order_id;
        std::string url;
        // Empty when no end time was given. Test it before reading, because 0 would be a value and
        // not a sign of absence.
        std::optional<int32_t> risk_charge_end_time;
        Monitor monitor;

        // The match is exact and case-sensitive. An empty step, which is also the state before
        // parsing, gives false.
        bool IsRiskStep() const { return !step.empty() && step == "risk_control"; }
        bool IsInRisk() const;
    };
    Data data;
};

class ChargeCreateCreditResponse : public Response {
public:
    using Field = ChargeRecommendChannelResponse::Field;
    using Monitor = ChargeCreateResponse::Monitor;
    struct Data {
        std::string step;
        int32_t charge_id = 0;
        std::string order_id;
        std::string url;
        std::string js;
        Monitor monitor;
        std::vector<JavaScript> javascript;
        std::vector<Field> fields;
        // Not the same member as channel below. ChannelName() reads and fills this one, so a
        // change to channel does not alter its result.
        std::string _channel;
        int64_t user_id = 0;
        // The optional members here separate "not given" from 0. Failed() depends on that
        // difference for error_code, so making them plain integers would break it.
        std::optional<int32_t> id;
        std::string error;
        std::optional<int32_t> error_handle;
        std::optional<int32_t> error_code;
        std::optional<int32_t> charge_activity_id;
        std::string channel;

        // The channel named by order_id "<channel>_<n>" when _channel is empty; cached there.
        std::string ChannelName();
        // Both conditions are needed: a "wait_form" step with an empty field list gives false,
        // since there would be nothing to show in the form.
        bool WaitForm() const { return step == "wait_form" && !fields.empty(); }
        // Goes by the presence of the code and not its value: an error_code of 0 that was given
        // still counts as failed.
        bool Failed() const { return error_code.has_value(); }
        // Returns a reference into this record, so it must not be kept longer than the record
        // lives.
        const std::string& Error() const { return error; }
        // Gives 0 both for an absent code and for a given 0. Ask Failed() first when the two must
        // be told apart.
        int32_t ErrorCode() const { return error_code.value_or(0); }
        std::string ErrorEx() const;
    };
    Data data;
};

// Adds no members, but being a type of its own lets it have its own from_json overload and be told
// from its base by type.
class ChargeFormCommitResponse : public ChargeCreateCreditResponse {};

class ChargeWebviewCommitResponse : public Response {
public:
    struct Data {
        std::string step;
        int32_t charge_id = 0;
        int32_t status = 0;
        std::string order_id;
        Balance balance;
        int64_t user_id = 0;
        // Here id and error_handle are plain integers, unlike in ChargeCreateCreditResponse, so an
        // absent value cannot be told from 0.
        int32_t id = 0;
        std::string error;
        int32_t error_handle = 0;
        std::optional<int32_t> charge_activity_id;
        Balance charge_amount;
        std::string channel;
        // A text here, while QueryOrderPayCResponse carries its net_amount as a double; the two
        // cannot be exchanged without a conversion.
        std::string net_amount;
        AdjustData adjust;
    };
    Data data;
};

class ChargeChannelPayCResponse : public Response {
public:
    struct Data {
        std::vector<std::string> white_list;
        // std::map keeps its keys sorted, so the channels made from it come out in key order and
        // not in the order of the JSON text.
        std::map<std::string, std::vector<std::string>> channel_list;
    };
    // Optional as a whole, unlike the data of the other answers in this header: check that it is
    // there before reading a list from it.
    std::optional<Data> data;

    // One channel per key of channel_list, in the map's order, named by the key.
    std::vector<ChargeChannel> ToChargeChannels() const;
};

class CraeteOrderPayCResponse : public Response {
public:
    struct Data {
        std::string app_order_id;
        double amount = 0;
        std::string call_back_url;
        std::string currency;
        int32_t charge_id = 0;
        std::string step;
        std::optional<int32_t> risk_charge_end_time;
        bool except_risk_control = false;
        std::string app_data;
        std::vector<std::string> white_list;
        KycInfo kyc_info;
        // The optional tells "no parameters given" from an empty map. GetExtraParamJson() writes
        // into it, which is why that method is not const and why its result depends on whether it
        // ran before.
        std::optional<std::map<std::string, Json>> extra_params;

        bool IsRiskStep() const { return !step.empty() && step == "risk_control"; }
        bool IsInRisk() const;
        // Tests another step value than IsRiskStep(), so at most one of the two is true for one
        // answer.
        bool IsRiskUser() const { return step == "risk_user"; }
        // Adds the device members to extra_params and returns its JSON text; "" when one of
        // them is there already (a second call).
        std::string GetExtraParamJson();
    };
    Data data;
};

// Repeats the eight members of KYCOptionalInfoResponse::Data and adds three more. The two types
// are not related in C++, so a change to the common members has to be made in both.
struct KYCOptionalInfoData {
    std::string token;
    std::string kyc_level;
    int32_t status = 0;
    int32_t need_kyc = 0;
    int32_t reward_bonus = 0;
    int32_t kyc_type = 0;
    int32_t kyc_source = 0;
    bool is_artificial = false;
    int32_t kyc_trigger_source = 0;
    int32_t real_certification = 0;
    int32_t need_certification = 0;
};

class QueryOrderPayCResponse : public Response {
public:
    struct Data {
        int32_t id = 0;
        std::string order_no;
        std::string app_order_id;
        int32_t charge_id = 0;
        double amount = 0;
        int32_t status = 0;
        std::string source_name;
        Balance balance;
        double net_amount = 0;
        // A whole Commodity held by value, so it is there even when nothing was recommended; its
        // id is then still 0.
        ChargeMallResponse::Commodity recommend_charge;
        int32_t error_code = 0;
        std::string error_msg;
        std::string tips_msg;
        KYCOptionalInfoData kyc_info_optional;
        AdjustData adjust;

        // A plain read of source_name. Unlike the ChannelName() of the credit answer, it derives
        // nothing and changes nothing.
        const std::string& ChannelName() const { return source_name; }
        const std::string& ErrorMsg() const { return error_msg; }
        // Falls back to error_msg when there is no tip: with tips_msg "" and error_msg "declined"
        // it returns "declined". Both branches are members, so the returned reference does not
        // point to a temporary.
        const std::string& TipsMsg() const { return tips_msg.empty() ? error_msg : tips_msg; }
    };
    Data data;
};

class KYCTokenResponse : public Response {
public:
    struct Data {
        int32_t status = 0;
        std::string token;
    };
    Data data;
};

class KYCCompleteResponse : public Response {
public:
    struct Data {
        int32_t status = 0;
        int32_t kyc_status = 0;
    };
    Data data;
};

class KYCOptionalInfoResponse : public Response {
public:
    struct Data {
        std::string token;
        std::string kyc_level;
        int32_t status = 0;
        int32_t need_kyc = 0;
        int32_t reward_bonus = 0;
        int32_t kyc_type = 0;
        int32_t kyc_source = 0;
        bool is_artificial = false;
    };
    Data data;
};

class KYCOptionalGetRewardResponse : public Response {
public:
    struct Data {
        int32_t status = 0;
        int32_t reward_bonus = 0;
    };
    Data data;
};

class KYCStatusResponse : public Response {
public:
    struct Data {
        int32_t status = 0;
        std::string kyc_level;
    };
    Data data;
};

// One member list per record, read and written alike (json_helper.h).
template <class V>
void Members(V& v, ChargeChannel& r) {
    v("name", r.name);
    v("method", r.method);
    v("merchant_id", r.merchant_id);
}

template <class V>
void Members(V& v, JavaScript& r) {
    v("sub_string", r.sub_string);
    v("script", r.script);
}

template <class V>
void Members(V& v, DepositChargeData& r) {
    v("name", r.name);
    v("method", r.method);
    v("merchant_id", r.merchant_id);
    v("app_order_id", r.app_order_id);
    v("amount", r.amount);
    v("call_back_url", r.call_back_url);
    v("currency", r.currency);
    v("charge_id", r.charge_id);
}

template <class V>
void Members(V& v, ChargeRecommendChannelResponse::Field& r) {
    v("key", r.key);
    v("type", r.type);
    v("title", r.title);
    v("placeholder", r.placeholder);
}

template <class V>
void Members(V& v, ChargeRecommendChannelResponse::Data& r) {
    v("channel", r.channel);
    v("fields", r.fields);
}

template <class V>
void Members(V& v, ChargeCreateResponse::Monitor& r) {
    v("sub_string", r.sub_string);
}

template <class V>
void Members(V& v, ChargeCreateResponse::Data& r) {
    v("step", r.step);
    v("charge_id", r.charge_id);
    v("order_id", r.order_id);
    v("url", r.url);
    v("risk_charge_end_time", r.risk_charge_end_time);
    v("monitor", r.monitor);
}

template <class V>
void Members(V& v, ChargeCreateCreditResponse::Data& r) {
    v("step", r.step);
    v("charge_id", r.charge_id);
    v("order_id", r.order_id);
    v("url", r.url);
    v("js", r.js);
    v("monitor", r.monitor);
    v("javascript", r.javascript);
    v("fields", r.fields);
    v("_channel", r._channel);
    v("user_id", r.user_id);
    v("id", r.id);
    v("error", r.error);
    v("error_handle", r.error_handle);
    v("error_code", r.error_code);
    v("charge_activity_id", r.charge_activity_id);
    v("channel", r.channel);
}

template <class V>
void Members(V& v, ChargeWebviewCommitResponse::Data& r) {
    v("step", r.step);
    v("charge_id", r.charge_id);
    v("status", r.status);
    v("order_id", r.order_id);
    v("balance", r.balance);
    v("user_id", r.user_id);
    v("id", r.id);
    v("error", r.error);
    v("error_handle", r.error_handle);
    v("charge_activity_id", r.charge_activity_id);
    v("charge_amount", r.charge_amount);
    v("channel", r.channel);
    v("net_amount", r.net_amount);
    v("adjust", r.adjust);
}

template <class V>
void Members(V& v, ChargeChannelPayCResponse::Data& r) {
    v("white_list", r.white_list);
    v("channel_list", r.channel_list);
}

template <class V>
void Members(V& v, CraeteOrderPayCResponse::Data& r) {
    v("app_order_id", r.app_order_id);
    v("amount", r.amount);
    v("call_back_url", r.call_back_url);
    v("currency", r.currency);
    v("charge_id", r.charge_id);
    v("step", r.step);
    v("risk_charge_end_time", r.risk_charge_end_time);
    v("except_risk_control", r.except_risk_control);
    v("app_data", r.app_data);
    v("white_list", r.white_list);
    v("kyc_info", r.kyc_info);
    v("extra_params", r.extra_params);
}

template <class V>
void Members(V& v, KYCOptionalInfoData& r) {
    v("token", r.token);
    v("kyc_level", r.kyc_level);
    v("status", r.status);
    v("need_kyc", r.need_kyc);
    v("reward_bonus", r.reward_bonus);
    v("kyc_type", r.kyc_type);
    v("kyc_source", r.kyc_source);
    v("is_artificial", r.is_artificial);
    v("kyc_trigger_source", r.kyc_trigger_source);
    v("real_certification", r.real_certification);
    v("need_certification", r.need_certification);
}

template <class V>
void Members(V& v, QueryOrderPayCResponse::Data& r) {
    v("id", r.id);
    v("order_no", r.order_no);
    v("app_order_id", r.app_order_id);
    v("charge_id", r.charge_id);
    v("amount", r.amount);
    v("status", r.status);
    v("source_name", r.source_name);
    v("balance", r.balance);
    v("net_amount", r.net_amount);
    v("recommend_charge", r.recommend_charge);
    v("error_code", r.error_code);
    v("error_msg", r.error_msg);
    v("tips_msg", r.tips_msg);
    v("kyc_info_optional", r.kyc_info_optional);
    v("adjust", r.adjust);
}

template <class V>
void Members(V& v, KYCTokenResponse::Data& r) {
    v("status", r.status);
    v("token", r.token);
}

template <class V>
void Members(V& v, KYCCompleteResponse::Data& r) {
    v("status", r.status);
    v("kyc_status", r.kyc_status);
}

template <class V>
void Members(V& v, KYCOptionalInfoResponse::Data& r) {
    v("token", r.token);
    v("kyc_level", r.kyc_level);
    v("status", r.status);
    v("need_kyc", r.need_kyc);
    v("reward_bonus", r.reward_bonus);
    v("kyc_type", r.kyc_type);
    v("kyc_source", r.kyc_source);
    v("is_artificial", r.is_artificial);
}

template <class V>
void Members(V& v, KYCOptionalGetRewardResponse::Data& r) {
    v("status", r.status);
    v("reward_bonus", r.reward_bonus);
}

template <class V>
void Members(V& v, KYCStatusResponse::Data& r) {
    v("status", r.status);
    v("kyc_level", r.kyc_level);
}

}  // namespace NetWork
