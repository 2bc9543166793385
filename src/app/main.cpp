// fishgame: the game in a window, or headless with scripted input and screenshots.
#include <chrono>
#include <cstdio>
#include <string>

#include "app/options.h"
#include "app/run.h"
#include "content/art.h"
#include "content/content.h"
#include "engine/context.h"
#include "payment/services.h"

int main(int argc, char** argv) {
    app::RunEnvironment env;
    env.started = std::chrono::steady_clock::now();
    app::OptionsResult parsed = app::ParseOptions(argc, argv);
    if (!parsed.ok) {
        std::fprintf(stderr, "fishgame: %s\n%s\n", parsed.error.c_str(), app::UsageLine());
        return 2;
    }
    if (parsed.options.help) {
        std::fputs(app::HelpText().c_str(), stdout);
        return 0;
    }
    if (parsed.options.version) {
        std::printf("%s\n", app::VersionText().c_str());
        return 0;
    }
    // The game's one context: the engine's state and the services live in it, not in globals.
    engine::Context context;
    engine::Context::Scope current(context);
    // The game's long-lived services; the scenes are handed them, Run starts them in the world.
    payment::Services& services = payment::Services::Install(context);
    env.services = &services;
    content::RegisterAll(services);
    env.contentReady = std::chrono::steady_clock::now();
    app::RunResult r = app::Run(parsed.options, env);
    if (!r.error.empty()) std::fprintf(stderr, "%s\n", r.error.c_str());
    if (std::string why; !content::FinishArtCacheWrites(&why)) std::fprintf(stderr, "art cache: %s\n", why.c_str());
    return r.exitCode;
}
