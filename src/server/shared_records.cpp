/*
 * Maps the shared records from JSON, requiring an object first and leaving absent members at their
 * defaults, so the field's C++ type decides which values are accepted.
 */
#include "server/shared_records.h"

namespace NetWork {

void from_json(const Json& j, Balance& r) {
    JsonHelper::RequireObject(j);
    JsonHelper::Read(j, "money", r.money);
    JsonHelper::Read(j, "chips", r.chips);
    JsonHelper::Read(j, "bonus", r.bonus);
}

void from_json(const Json& j, AdjustData& r) {
    JsonHelper::RequireObject(j);
    JsonHelper::Read(j, "amount", r.amount);
    // An integer field: JSON true is refused.
    JsonHelper::Read(j, "is_push", r.is_push);
}

void from_json(const Json& j, KycInfo& r) {
    JsonHelper::RequireObject(j);
    JsonHelper::Read(j, "kyc_level", r.kyc_level);
    JsonHelper::Read(j, "status", r.status);
    JsonHelper::Read(j, "need_kyc", r.need_kyc);
    JsonHelper::Read(j, "token", r.token);
    JsonHelper::Read(j, "kyc_source", r.kyc_source);
    // A bool field: JSON 1 is refused.
    JsonHelper::Read(j, "is_artificial", r.is_artificial);
}

}  // namespace NetWork
