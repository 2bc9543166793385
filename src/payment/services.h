#pragma once
// The game's long-lived payment and server services, one object per context: the payment
// settings (FunctionDefine), the game-server and pay-center dispatchers, the waiting
// indicator, the deposit panel, the card form, the web payment view and the checkout that
// owns every order (its ledger is the purchase ledger of the context's store, src/store).
//
// main makes it once, before the content registers; tests make one per harness. Start makes
// the objects once in the context's world (they survive every scene load); scene builders
// receive the object and never make any of them. What used to be process-wide test seams
// (where the settings come from, the web view's developer path) are its options.
#include <functional>
#include <optional>

#include "payment/function_define.h"
#include "payment/pay_center_request.h"
#include "payment/payment_views.h"

namespace engine {
class Context;
class World;
}
namespace NetWork {
class CourierManager;
}
namespace store {
class Store;
}
namespace NetWorkPayC {
class CourierPayCenterManager;
}

namespace payment {

class Checkout;
class CreditCardUI;
class DepositInfoUI;
class PageletCanvas;
class WaittingUI;

class Services {
public:
    struct Options {
        // Where the payment settings come from; empty: the player's file (LoadPaymentSettings).
        std::function<PaymentSettings()> settingsSource;
        // What a pay-center request signs with; empty: the payment settings in force.
        NetWorkPayC::SettingsSource payCenterSettings;
        // The web view's developer path; unset: FISHGAME_PAYMENT_DEVELOPER=1 turns it on.
        std::optional<bool> developerRun;
    };

    explicit Services(Options options = {});
    ~Services();
    Services(const Services&) = delete;
    Services& operator=(const Services&) = delete;

    // Hands a new services object to the context (replacing one there) and returns it.
    static Services& Install(engine::Context& ctx, Options options = {});
    // The current context's services, or null (a test that builds one panel alone).
    static Services* Find();
    // The current context's services, made with default options when it has none.
    static Services& Current();

    // Makes every service's object in the context's world, once; later calls do nothing.
    // Before the world's first scene this waits for its load (after the stored settings'
    // housekeeping, before the scene is built), where the scenes and the ledger expect them.
    void Start();
    bool started() const { return started_; }

    // Read when the objects start (a test may change them before it builds its panels).
    const Options& options() const { return options_; }
    Options& options() { return options_; }
    PaymentSettings LoadSettings() const;
    bool DeveloperRun() const;

    // How the checkout and the deposit panel open the web payment view and the card form.
    // The views put themselves here when they start; tests may put their own.
    std::function<void(const Commodity&, const PageletParams&)> showPagelet;
    std::function<void(const Commodity&)> showCreditCard;

    // The context's objects (null before they start, or once the world has ended): those Start
    // made, or those a test built alone. Each kind has one copy in a context.
    FunctionDefine* functionDefine() const;
    NetWork::CourierManager* courier() const;
    NetWorkPayC::CourierPayCenterManager* payCenterCourier() const;
    WaittingUI* waitting() const;
    DepositInfoUI* depositPanel() const;
    CreditCardUI* cardForm() const;
    PageletCanvas* pagelet() const;
    Checkout* checkout() const;
    // The stored settings and the purchase ledger the checkout writes: the context's store.
    store::Store& store() const;

private:
    Options options_;
    void startIn(engine::World& world);

    bool started_ = false;
    engine::Context* waitingIn_ = nullptr;  // Start waits for the first scene of this context
    int hook_ = -1;
};

}  // namespace payment
