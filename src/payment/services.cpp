#include "payment/services.h"

#include <cstdlib>
#include <memory>
#include <string>

#include "engine/context.h"
#include "engine/log.h"
#include "engine/world.h"
#include "payment/checkout.h"
#include "payment/courier_pay_center_manager.h"
#include "payment/credit_card_ui.h"
#include "payment/deposit_info_ui.h"
#include "payment/pagelet_canvas.h"
#include "payment/waitting_ui.h"
#include "server/api_requests.h"
#include "server/courier_manager.h"
#include "server/debug_log.h"
#include "store/store.h"

namespace payment {

namespace {

// Developer switch: FISHGAME_DEBUG_SERVER_CALL=1 sends the mall request once at start, with the
// waiting indicator, to see a call run against the configured server.
void debugServerCall(NetWork::CourierManager* courier) {
    const char* d = std::getenv("FISHGAME_DEBUG_SERVER_CALL");
    if (!courier || !d || std::string(d) != "1") return;
    auto r = std::make_shared<NetWork::ChargeMallRequest>([](const NetWork::Response& resp) {
        NetWork::DebugLog::Log("debug server call: code " + std::to_string(resp.code));
    });
    r->waitName = "DebugServerCall";
    r->waitDesc = "Connecting to the game server...";
    r->timeout = 30;
    courier->After(0.5f, [r] { r->Get(); });  // once the dispatcher has started
}

}  // namespace

Services::Services(Options options) : options_(std::move(options)) {}
Services::~Services() {
    if (waitingIn_) waitingIn_->RemoveHook(hook_);
}

Services& Services::Install(engine::Context& ctx, Options options) {
    return ctx.put<Services>(std::make_unique<Services>(std::move(options)));
}

Services* Services::Find() {
    engine::Context* c = engine::Context::currentOrNull();
    return c ? c->find<Services>() : nullptr;
}

Services& Services::Current() { return engine::Context::current().get<Services>(); }

PaymentSettings Services::LoadSettings() const {
    return options_.settingsSource ? options_.settingsSource() : LoadPaymentSettings();
}

bool Services::DeveloperRun() const {
    if (options_.developerRun) return *options_.developerRun;
    const char* v = std::getenv("FISHGAME_PAYMENT_DEVELOPER");
    return v && *v == '1';
}

void Services::Start() {
    if (started_ || waitingIn_) return;
    engine::Context& ctx = engine::Context::current();
    engine::World* world = ctx.world();
    if (!world) {
        engine::Log::Error("payment services: there is no world to start in");
        return;
    }
    if (!world->activeScene().empty()) return startIn(*world);
    waitingIn_ = &ctx;
    hook_ = ctx.AddHook(engine::Context::Moment::Idle, [this] {
        engine::Context* c = waitingIn_;
        c->RemoveHook(hook_);
        waitingIn_ = nullptr;
        if (engine::World* w = c->world()) startIn(*w);
    });
}

void Services::startIn(engine::World& world) {
    started_ = true;
    using engine::CreateGameObject;
    world.Build([&] {
        // The settings first: the dispatchers read their base addresses from them as they start.
        // Each is a scene singleton kept across scene loads: the copy made here is the one.
        CreateGameObject("FunctionDefine")->AddComponent<FunctionDefine>();
        CreateGameObject("CourierManager")->AddComponent<NetWork::CourierManager>();
        CreateWaittingUI();
        CreateGameObject("CourierPayCenterManager")->AddComponent<NetWorkPayC::CourierPayCenterManager>();
        CreateDepositInfoUI();
        CreateCreditCardUI();
        CreatePageletCanvas();
        // It holds the orders in flight across scenes.
        CreateGameObject("Checkout")->AddComponent<Checkout>();
    });
    debugServerCall(courier());
}

FunctionDefine* Services::functionDefine() const { return FunctionDefine::Instance.get(); }
NetWork::CourierManager* Services::courier() const { return NetWork::CourierManager::Instance.get(); }
NetWorkPayC::CourierPayCenterManager* Services::payCenterCourier() const {
    return NetWorkPayC::CourierPayCenterManager::Instance.get();
}
WaittingUI* Services::waitting() const { return WaittingUI::Instance.get(); }
DepositInfoUI* Services::depositPanel() const { return DepositInfoUI::Instance.get(); }
CreditCardUI* Services::cardForm() const { return CreditCardUI::Instance.get(); }
PageletCanvas* Services::pagelet() const { return PageletCanvas::Instance.get(); }
Checkout* Services::checkout() const { return Checkout::Instance.get(); }
store::Store& Services::store() const { return store::Store::current(); }

}  // namespace payment
