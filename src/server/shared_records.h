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

void from_json(const Json& j, Balance& r);
void from_json(const Json& j, AdjustData& r);
void from_json(const Json& j, KycInfo& r);

}  // namespace NetWork
