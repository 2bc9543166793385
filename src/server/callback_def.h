#pragma once
// Callback shapes shared by the server and payment code.
#include <functional>
#include <memory>
#include <string>

#include "server/charge_mall_response.h"
#include "server/response.h"

namespace NetWork {

struct CallbackDef {
    using OnCallBackParams0 = std::function<void()>;
    using OnCallBackParams1_Commodity = std::function<void(const ChargeMallResponse::Commodity& commodity)>;
    // Turns an answer text of one API path into that API's answer object. An empty pointer
    // means the parser produced nothing; a parser reports a failure by throwing.
    using OnCallBackResp2 = std::function<std::shared_ptr<Response>(const std::string& api, const std::string& json)>;
};

}  // namespace NetWork
