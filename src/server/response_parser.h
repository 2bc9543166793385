#pragma once
// Answer parsers by API path. The registry starts empty; whoever calls an API against a
// server registers the answer class it expects (Register<ChargeCreateResponse>(path)).
#include <map>
#include <memory>
#include <string>

#include "server/callback_def.h"
#include "server/response.h"

namespace NetWork {

class ResponseParser {
public:
    static std::map<std::string, CallbackDef::OnCallBackResp2>& responseParsers();

    static void Register(const std::string& api, CallbackDef::OnCallBackResp2 parser);
    template <class T>
    static void Register(const std::string& api) {
        Register(api, [](const std::string&, const std::string& json) -> std::shared_ptr<Response> {
            return std::make_shared<T>(Response::ToObject<T>(json));
        });
    }

    // The registered parser's answer; code SerializeFail with the reason when there is no
    // parser for `api` or the parser failed. Empty when the parser produced nothing.
    static std::shared_ptr<Response> ToObjectEx(const std::string& api, const std::string& json);
    static std::shared_ptr<Response> ToObject(const std::string& api, const std::string& json) {
        return ToObjectEx(api, json);
    }
};

}  // namespace NetWork
