#include "menus/iap_manager.h"

#include "engine/context.h"
#include "engine/log.h"
#include "items/items.h"
#include "payment/deposit_info_ui.h"
#include "payment/function_define.h"
#include "payment/purchases.h"
#include "payment/services.h"

const IAPManager::Pack* IAPManager::FindPack(std::string_view productId) {
    for (const Pack& p : Packs)
        if (productId == p.productId) return &p;
    return nullptr;
}

IAPManager::Commodity IAPManager::MakeCommodity(const std::string& productId) {
    const Pack* p = FindPack(productId);
    // The record still carries the id that was asked for, so ChargeSuccess will not find a pack
    // for it and credits nothing.
    if (!p) p = &Packs[0];
    Commodity c;
    c.id = p->gold;
    c.amount = p->price;
    // For GOLD_500 the id, this item's count and posision are all 500, and the amount is 50.
    c.extra_items = {{"2", double(p->gold)}};
    c.posision = p->gold;
    c.productId = productId;
    return c;
}

void IAPManager::RegisterPurchases() {
    payment::Purchases::SetPackGold([](const std::string& productId) -> std::optional<int64_t> {
        if (const Pack* p = FindPack(productId)) return p->gold;
        return std::nullopt;
    });
    payment::Purchases::SetPackPrice([](const std::string& productId) -> std::optional<double> {
        if (const Pack* p = FindPack(productId)) return p->price;
        return std::nullopt;
    });
    payment::Purchases::SetBalance(economy::kGoldKey, InitGoldCount);
}

namespace {
struct LatestShop {
    engine::Ref<IAPManager> ref;
};
}  // namespace

IAPManager* IAPManager::Current() {
    engine::Context* c = engine::Context::currentOrNull();
    const LatestShop* s = c ? c->find<LatestShop>() : nullptr;
    return s ? s->ref.get() : nullptr;
}

payment::Services* IAPManager::servicesOrCurrent() const {
    return services ? services : payment::Services::Find();
}

void IAPManager::Awake() { engine::Context::current().get<LatestShop>().ref = this; }

void IAPManager::Start() {
    if (!Current()) engine::Context::current().get<LatestShop>().ref = this;
    payment::Services* s = servicesOrCurrent();
    if (payment::FunctionDefine* f = s ? s->functionDefine() : nullptr) {
        f->AddChargeSuccCallBack(this, &IAPManager::ChargeSuccess);
        f->AddChargeFailCallBack(this, &IAPManager::ChargeFailed);
        registered_ = true;
    }
}

void IAPManager::OnDestroy() {
    payment::Services* s = servicesOrCurrent();
    if (payment::FunctionDefine* f = s ? s->functionDefine() : nullptr; f && registered_) {
        f->RemoveChargeSuccCallBack(this, &IAPManager::ChargeSuccess);
        f->RemoveChargeFailCallBack(this, &IAPManager::ChargeFailed);
    }
    registered_ = false;
}

void IAPManager::BuyProductID(const std::string& productId) {
    Commodity c = MakeCommodity(productId);
    payment::Services* s = servicesOrCurrent();
    if (payment::DepositInfoUI* panel = s ? s->depositPanel() : nullptr) panel->Show(c);
}

void IAPManager::ChargeSuccess(const Commodity& commodity) {
    const Pack* p = FindPack(commodity.productId);
    if (!p) {
        engine::Log::Info("OnChargeSuccess: FAIL. Unrecognized product: '" + commodity.productId + "'");
        return;
    }
    engine::Log::Error("Da mua " + std::to_string(p->gold) + " Gold");
    payment::Purchases::CreditForShop(commodity.productId);
}

// Nothing was credited before the charge was confirmed, so there is nothing to undo.
void IAPManager::ChargeFailed(const Commodity& commodity) {
    engine::Log::Info("ChargeFailed: FAIL. product: '" + commodity.productId + "'");
}

// The item shop's button also sells the packs; it forwards to the shop component.
void ButtonBuyControl::Buy50() { if (IAPManager* s = IAPManager::Current()) s->Buy_50Gold(); }
void ButtonBuyControl::Buy100() { if (IAPManager* s = IAPManager::Current()) s->Buy_100Gold(); }
void ButtonBuyControl::Buy200() { if (IAPManager* s = IAPManager::Current()) s->Buy_200Gold(); }
void ButtonBuyControl::Buy500() { if (IAPManager* s = IAPManager::Current()) s->Buy_500Gold(); }
void ButtonBuyControl::Buy1000() { if (IAPManager* s = IAPManager::Current()) s->Buy_1000Gold(); }
void ButtonBuyControl::Buy2000() { if (IAPManager* s = IAPManager::Current()) s->Buy_2000Gold(); }
void ButtonBuyControl::Buy5000() { if (IAPManager* s = IAPManager::Current()) s->Buy_5000Gold(); }
void ButtonBuyControl::Buy10000() { if (IAPManager* s = IAPManager::Current()) s->Buy_10000Gold(); }
