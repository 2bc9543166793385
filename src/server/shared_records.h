#pragma once
// Small records that several game-server answers carry.
#include <cstdint>
#include <string>

#include "server/json_helper.h"

namespace NetWork {

struct Balance {
    double money = 0;
    int32_t chips = 0;
    double bonus = 0;

    double Cash() const { return money + bonus; }
    int32_t Diamond() const { return chips; }
};

// Marketing-attribution data of a charge.
struct AdjustData {
    double amount = 0;
    int32_t is_push = 0;
};

// Identity-check state of an order.
struct KycInfo {
    std::string kyc_level;
    int32_t status = 0;
    int32_t need_kyc = 0;
    std::string token;
    int32_t kyc_source = 0;
    bool is_artificial = false;
};

// One member list per record, read and written alike (json_helper.h).
template <class V>
void Members(V& v, Balance& r) {
    v("money", r.money);
    v("chips", r.chips);
    v("bonus", r.bonus);
}

template <class V>
void Members(V& v, AdjustData& r) {
    v("amount", r.amount);
    v("is_push", r.is_push);
}

template <class V>
void Members(V& v, KycInfo& r) {
    v("kyc_level", r.kyc_level);
    v("status", r.status);
    v("need_kyc", r.need_kyc);
    v("token", r.token);
    v("kyc_source", r.kyc_source);
    v("is_artificial", r.is_artificial);
}

}  // namespace NetWork
