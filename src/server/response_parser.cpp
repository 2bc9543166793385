/*
 * Keeps one parser per API path and runs it on answer text, turning a lookup miss or a thrown
 * exception into a SerializeFail response so that callers need no catch.
 */
#include "server/response_parser.h"

#include <exception>

namespace NetWork {

std::map<std::string, CallbackDef::OnCallBackResp2>& ResponseParser::responseParsers() {
    // Built on first call, so registering during static initialisation of another source file
    // works.
    static std::map<std::string, CallbackDef::OnCallBackResp2> parsers;
    return parsers;
}

void ResponseParser::Register(const std::string& api, CallbackDef::OnCallBackResp2 parser) {
    // A second registration for the same path replaces the first.
    responseParsers()[api] = std::move(parser);
}

std::shared_ptr<Response> ResponseParser::ToObjectEx(const std::string& api, const std::string& json) {
    auto& parsers = responseParsers();
    auto it = parsers.find(api);
    // An empty function counts as unregistered; calling it would throw bad_function_call.
    if (it == parsers.end() || !it->second) {
        return std::make_shared<Response>(HttpRespCode::SerializeFail, "[" + api + "]: error=未注册解析器");
    }
    try {
        return it->second(api, json);
    } catch (const std::exception& e) {
        return std::make_shared<Response>(HttpRespCode::SerializeFail,
                                          "[" + api + "]: error=" + e.what() + ", json=" + json);
    } catch (...) {
        return std::make_shared<Response>(HttpRespCode::SerializeFail,
                                          "[" + api + "]: error=unknown failure, json=" + json);
    }
}

}  // namespace NetWork
