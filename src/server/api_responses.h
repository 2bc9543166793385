/*
 * Gives charge, order and KYC answers a typed form, so that their users read members instead of
 * JSON. What is common to answers sits in the Response base, what belongs to one of them in its
 * data member, and the from_json overloads at the end are the way in from JSON. Numbers and flags
 * declared here start at zero or false, so an object can be read before it is filled;
 * std::optional is used where an absent value must be told from zero. Small inline methods turn
 * step texts and codes into plain decisions for the caller.
 */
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

// nlohmann::json finds these overloads by argument type, which is why they stand in the same
// namespace as the records. A new record needs its own overload here before it can be read as a
// member or list element.
void from_json(const Json& j, ChargeChannel& r);
void from_json(const Json& j, JavaScript& r);
void from_json(const Json& j, DepositChargeData& r);
void from_json(const Json& j, ChargeChannelResponse& r);
void from_json(const Json& j, ChargeRecommendChannelResponse::Field& r);
void from_json(const Json& j, ChargeRecommendChannelResponse::Data& r);
void from_json(const Json& j, ChargeRecommendChannelResponse& r);
void from_json(const Json& j, ChargeCreateResponse::Monitor& r);
void from_json(const Json& j, ChargeCreateResponse::Data& r);
void from_json(const Json& j, ChargeCreateResponse& r);
void from_json(const Json& j, ChargeCreateCreditResponse::Data& r);
void from_json(const Json& j, ChargeCreateCreditResponse& r);
void from_json(const Json& j, ChargeFormCommitResponse& r);
void from_json(const Json& j, ChargeWebviewCommitResponse::Data& r);
void from_json(const Json& j, ChargeWebviewCommitResponse& r);
void from_json(const Json& j, ChargeChannelPayCResponse::Data& r);
void from_json(const Json& j, ChargeChannelPayCResponse& r);
void from_json(const Json& j, CraeteOrderPayCResponse::Data& r);
void from_json(const Json& j, CraeteOrderPayCResponse& r);
void from_json(const Json& j, KYCOptionalInfoData& r);
void from_json(const Json& j, QueryOrderPayCResponse::Data& r);
void from_json(const Json& j, QueryOrderPayCResponse& r);
void from_json(const Json& j, KYCTokenResponse::Data& r);
void from_json(const Json& j, KYCTokenResponse& r);
void from_json(const Json& j, KYCCompleteResponse::Data& r);
void from_json(const Json& j, KYCCompleteResponse& r);
void from_json(const Json& j, KYCOptionalInfoResponse::Data& r);
void from_json(const Json& j, KYCOptionalInfoResponse& r);
void from_json(const Json& j, KYCOptionalGetRewardResponse::Data& r);
void from_json(const Json& j, KYCOptionalGetRewardResponse& r);
void from_json(const Json& j, KYCStatusResponse::Data& r);
void from_json(const Json& j, KYCStatusResponse& r);

}  // namespace NetWork
