#pragma once
// The payment configuration: the settings both HTTP channels and the deposit flows read, the
// player's user id, the two charge-result listener lists and the support mail. A scene
// singleton created with the first scene.
//
// The settings come from a JSON file whose members are the field names
// ($FISHGAME_PAYMENT_CONFIG, else $XDG_CONFIG_HOME/fishgame/payment.json, else
// ~/.config/fishgame/payment.json); only a regular file of at most 64 KB is read.
// FISHGAME_SERVER_URL replaces the base URL (scripts/run points it at the sandbox it starts);
// without a file, the local sandbox's test values go with it. With neither, payments are not
// set up: no base URL and no keys, so nothing is sent to a port some other local user may hold.
// A value that is missing or unusable gives one error line naming the file and the member;
// the game runs on, and a call that needs the value fails instead of sending.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "engine/event.h"
#include "server/callback_def.h"
#include "server/charge_mall_response.h"
#include "server/instance_mono_base.h"
#include "server/server_links.h"

namespace payment {

using Commodity = NetWork::ChargeMallResponse::Commodity;

struct PaymentSettings {
    std::string payCenterUrl;
    std::string payCenterAppKey;
    std::string payCenterAppSecret;
    bool isOpenMessageEncrypt = false;
    std::string messageEncryptKey;
    std::string authKey;
    std::string buildCode;
    bool isPayCenter = false;
    std::string serverEmail;
    // Members whose value cannot be used, with the reason (never the value itself).
    std::map<std::string, std::string> unusable;
    std::string source;  // the file read, "the built-in test values", or "" (not set up)
    // payCenterUrl is the back end this run was pointed at: FISHGAME_SERVER_URL's, or a test's
    // own server. Only such a base may take card data over plain http, and only on loopback; a
    // base from a file may not (a stale or copied file could name any port).
    bool namedBackEnd = false;

    bool usable(const std::string& member) const { return !unusable.count(member); }
};

// The local sandbox's test values, as a named back end takes them (namedBackEnd is set): the
// caller puts that back end's base into payCenterUrl (until then it is 127.0.0.1:8765). The
// loader uses them only when FISHGAME_SERVER_URL names the back end.
PaymentSettings DefaultPaymentSettings();
// Where the settings file is looked for.
std::string PaymentSettingsPath();
// Reads the settings file and FISHGAME_SERVER_URL, writing one error line for each bad value
// (none when there is neither: payments are then not set up).
PaymentSettings LoadPaymentSettings();
// The same from a given file and base-URL override (empty: none).
PaymentSettings LoadPaymentSettingsFrom(const std::string& path, const std::string& urlOverride);
// Why a value cannot serve as that member ("" when it can). Keys are checked by their UTF-8
// length only.
std::string CheckBaseUrl(const std::string& url);
std::string CheckEncryptKey(const std::string& key);

// The support mail's body template; "{0}" is the inner text.
inline constexpr const char* SupportEmailBody =
    "{0}\n------------------------------\nPlease tell us how can we help you:\n";

class FunctionDefine : public NetWork::InstanceMonoBase<FunctionDefine>, public NetWork::GameServerSettings {
public:
    using ChargeListeners = engine::Event<const Commodity&>;

    // payCenterUrl, authKey, isOpenMessageEncrypt and messageEncryptKey come from
    // GameServerSettings; `unusable` lists the members that cannot be used.
    std::string payCenterAppKey;
    std::string payCenterAppSecret;
    std::string buildCode;
    bool isPayCenter = false;
    std::string serverEmail;
    ChargeListeners chargeSuccessCallBackParams1;
    ChargeListeners chargeFailCallBackParams1;
    static inline const std::array<std::string, 2> permissionStr = {"android.permission.READ_PHONE_STATE",
                                                                    "android.permission.ACCESS_NETWORK_STATE"};
    int32_t userId = 0;

    template <class C>
    void AddChargeSuccCallBack(C* obj, void (C::*m)(const Commodity&)) { chargeSuccessCallBackParams1.Add(obj, m); }
    template <class C>
    void RemoveChargeSuccCallBack(C* obj, void (C::*m)(const Commodity&)) {
        chargeSuccessCallBackParams1.Remove(obj, m);
    }
    template <class C>
    void AddChargeFailCallBack(C* obj, void (C::*m)(const Commodity&)) { chargeFailCallBackParams1.Add(obj, m); }
    template <class C>
    void RemoveChargeFailCallBack(C* obj, void (C::*m)(const Commodity&)) {
        chargeFailCallBackParams1.Remove(obj, m);
    }

    void OnChargeSucc(const Commodity& commodity);
    // errorCode, errorMsg and isCallBack are the caller's record of the failure; listeners
    // get the commodity only.
    void OnChargeFailed(const Commodity& commodity, int32_t errorCode, const std::string& errorMsg, bool isCallBack);

    // Puts a set of settings in force (Init does this with the loaded ones).
    void ApplySettings(const PaymentSettings& s);

    // Whether the settings in force can carry a payment: a usable base URL, app key, app secret
    // and auth key, and the message key when encryption is on. When not, *why (if given) is the
    // player's reason, the same whatever is missing; the load's log line names the member.
    bool PaymentsReady(std::string* why = nullptr) const;
    // Whether card data may go to payCenterUrl: https, or plain http to a loopback host
    // (127.0.0.0/8, ::1, localhost) of the back end this run was pointed at (namedBackEnd).
    bool CardDataAllowed() const;

    // "mailto:" + serverEmail + "?subject=Contact us&body=" + body, normalised as a URI.
    std::string SupportMailUrl() const;
    // Opens the support mail through the platform's URL opener.
    bool SendSupportMail() const;

    // Percent-encodes what a URI cannot hold as it is (spaces, line breaks, controls,
    // non-ASCII, and " < > \ ^ ` { | } %); reserved delimiters stay.
    static std::string NormaliseUri(const std::string& text);

protected:
    void Init() override;
    void OnDestroy() override;

private:
    bool namedBackEnd_ = false;  // PaymentSettings::namedBackEnd of the settings in force
};

}  // namespace payment

namespace NetWork::HelperFuncs {
// The user id of the payment configuration (0 when there is none yet).
int32_t GetUserId();
// Writes "ShowNotification = " + text as a yellow line; shows nothing to the player.
void ShowNotification(const std::string& text);
}  // namespace NetWork::HelperFuncs
