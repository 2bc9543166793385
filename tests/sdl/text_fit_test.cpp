// Every text the game's scenes and panels are built with, measured with the real font, fits the
// width of its box at its own size. (What would not is drawn smaller to fit, which suits a
// balance that grew long, not a caption that was laid out too tight.)
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "content/content.h"
#include "engine/sdl/frontend.h"
#include "engine/testing.h"
#include "engine/ui.h"
#include "engine/ui_input.h"
#include "engine/world.h"

using namespace engine;

namespace {

// Lines of t wider than its box, as "path: text (width > box)".
void collectOverflows(const std::string& scene, std::vector<std::string>& out) {
    for (UiText* t : World::current().FindAll<UiText>(true)) {
        UiRect* r = t->rect();
        if (!r || r->size.x <= 0 || t->text.empty()) continue;
        size_t from = 0;
        while (from <= t->text.size()) {
            size_t nl = t->text.find('\n', from);
            std::string line = t->text.substr(from, nl == std::string::npos ? std::string::npos : nl - from);
            float width = UI::TextWidth(line, t->fontSize, t->bold);
            if (width > r->size.x + 1) {
                std::string path;
                for (GameObject* g = t->gameObject(); g; g = g->parent())
                    path = g->name + (path.empty() ? "" : "/" + path);
                out.push_back(scene + " " + path + ": \"" + line + "\" (" + std::to_string(int(std::lround(width))) +
                              " > " + std::to_string(int(r->size.x)) + ")");
            }
            if (nl == std::string::npos) break;
            from = nl + 1;
        }
    }
}

}  // namespace

TEST(TextFit, EveryTextOfEverySceneFitsItsBox) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::string why;
    sdl::FrontendConfig cfg;
    cfg.headless = true;
    auto fe = sdl::Frontend::Open(cfg, &why);
    ASSERT_NE(fe, nullptr) << why;
    engine::testing::Harness h;
    fe->Connect(h.context());  // the window measures text for this game
    content::RegisterAll();
    std::vector<std::string> overflows;
    for (const char* scene : {"Splash", "Home", "Shop", "Shop_IAP", "Play", "Play2", "Play3", "Play4", "CardForm"}) {
        h.LoadScene(scene);
        h.Step(2);
        collectOverflows(scene, overflows);
    }
    for (const std::string& o : overflows) ADD_FAILURE() << o;
}
