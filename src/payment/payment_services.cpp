#include "payment/payment_services.h"

#include <cstdlib>
#include <memory>
#include <string>

#include "engine/world.h"
#include "payment/checkout.h"
#include "payment/courier_pay_center_manager.h"
#include "payment/credit_card_ui.h"
#include "payment/deposit_info_ui.h"
#include "payment/function_define.h"
#include "payment/pagelet_canvas.h"
#include "payment/waitting_ui.h"
#include "server/api_requests.h"
#include "server/courier_manager.h"
#include "server/debug_log.h"

namespace payment {

void EnsurePaymentServices() {
    using namespace engine;
    if (!FunctionDefine::Instance) CreateGameObject("FunctionDefine")->AddComponent<FunctionDefine>();
    NetWork::CourierManager* courier = NetWork::CourierManager::Instance.get();
    if (!courier) courier = CreateGameObject("CourierManager")->AddComponent<NetWork::CourierManager>();
    if (!WaittingUI::Instance) {
        CreateWaittingUI();
        // Developer switch: FISHGAME_DEBUG_SERVER_CALL=1 sends the mall request once at start,
        // with the waiting indicator, to see a call run against the configured server.
        if (const char* d = std::getenv("FISHGAME_DEBUG_SERVER_CALL"); d && std::string(d) == "1") {
            auto r = std::make_shared<NetWork::ChargeMallRequest>([](const NetWork::Response& resp) {
                NetWork::DebugLog::Log("debug server call: code " + std::to_string(resp.code));
            });
            r->waitName = "DebugServerCall";
            r->waitDesc = "Connecting to the game server...";
            r->timeout = 30;
            courier->After(0.5f, [r] { r->Get(); });  // once the dispatcher has started
        }
    }
    if (!NetWorkPayC::CourierPayCenterManager::Instance)
        CreateGameObject("CourierPayCenterManager")->AddComponent<NetWorkPayC::CourierPayCenterManager>();
    if (!DepositInfoUI::Instance) CreateDepositInfoUI();
    if (!CreditCardUI::Instance) CreateCreditCardUI();
    if (!PageletCanvas::Instance) CreatePageletCanvas();
    // Made once, never copied: it holds the orders in flight across scenes.
    if (!Checkout::Instance) CreateGameObject("Checkout")->AddComponent<Checkout>();
}

}  // namespace payment
