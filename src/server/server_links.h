#pragma once
// The game-server client sits below the payment configuration and the waiting indicator,
// which live in the code above it. Their owner fills the links of its context once; tests
// fill their own. Unfilled links mean no configuration and no indicator.
#include <functional>
#include <map>
#include <string>

#include "engine/context.h"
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

// One per context, a service of the context.
struct ServerLinks {
    // The configuration in force; null (or no function) when there is none.
    std::function<const GameServerSettings*()> settings;
    // The waiting indicator: show by name under a parent node (null: its own), hide by name.
    std::function<void(const std::string& name, engine::GameObject* parent, const std::string& desc)> showWaitting;
    std::function<void(const std::string& name)> hideWaitting;

    // A context's links, empty until filled: Of(ctx) = {settings, show, hide}, or one member.
    static ServerLinks& Of(engine::Context& ctx) { return ctx.get<ServerLinks>(); }
    static ServerLinks& Current() { return Of(engine::Context::current()); }
    // The current context's links if it has any, else null.
    static const ServerLinks* Find() {
        engine::Context* c = engine::Context::currentOrNull();
        return c ? c->find<ServerLinks>() : nullptr;
    }

    // The current context's configuration in force; null without one.
    static const GameServerSettings* Settings() {
        const ServerLinks* l = Find();
        return l && l->settings ? l->settings() : nullptr;
    }
};

}  // namespace NetWork
