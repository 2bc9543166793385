#include "payment/pay_center_request.h"

namespace NetWorkPayC {

PayCenterSettings ConfiguredSettings() { return {}; }

}  // namespace NetWorkPayC
