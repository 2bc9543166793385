#pragma once
// The game-server client sits below the payment configuration (FunctionDefine) and the
// waiting indicator (WaittingUI), which live in the payment code above it. They hand the
// client what it needs through these links when they start; tests may set their own.
#include <functional>
#include <map>
#include <string>

#include "engine/object.h"

namespace NetWork {

// The values of the payment configuration that the game-server client reads.
struct GameServerSettings {
    std::string payCenterUrl;
    std::string authKey;
    bool isOpenMessageEncrypt = false;
    std::string messageEncryptKey;
    // Settings whose configured value cannot be used, by field name, with the reason. A call
    // that needs one of them fails instead of sending.
    std::map<std::string, std::string> unusable;

    bool usable(const std::string& field) const { return !unusable.count(field); }
};

struct ServerLinks {
    // The configuration in force; null (or no function) when there is none.
    static inline std::function<const GameServerSettings*()> settings;
    // The waiting indicator: show by name under a parent node (null: its own), hide by name.
    static inline std::function<void(const std::string& name, engine::GameObject* parent, const std::string& desc)>
        showWaitting;
    static inline std::function<void(const std::string& name)> hideWaitting;

    static const GameServerSettings* Settings() { return settings ? settings() : nullptr; }
};

}  // namespace NetWork
