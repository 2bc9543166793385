/*
 * Builds the signing settings from the payment configuration; without that object key, secret and
 * build code stay empty, but the user id is still read.
 */
#include "payment/function_define.h"
#include "payment/pay_center_request.h"

namespace NetWorkPayC {

PayCenterSettings ConfiguredSettings() {
    PayCenterSettings s;
    if (const payment::FunctionDefine* f = payment::FunctionDefine::Instance.get()) {
        s.appKey = f->payCenterAppKey;
        s.appSecret = f->payCenterAppSecret;
        s.buildCode = f->buildCode;
    }
    s.userId = NetWork::HelperFuncs::GetUserId();
    return s;
}

}  // namespace NetWorkPayC
