// A touch screen plays as the mouse does, with SDL's finger events through the event router and
// the real room: a tap fires, a long press locks the cannon on a fish, a drag drops the bomb.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>

#include "cannon/gun_control.h"
#include "content/art.h"
#include "content/menu_scenes.h"
#include "content/play_scene.h"
#include "engine/render.h"
#include "engine/sdl/events.h"
#include "store/settings.h"
#include "engine/testing.h"
#include "engine/ui.h"
#include "playfield/fish_control.h"

using namespace engine;
using engine::testing::Harness;

namespace {

struct Finger {
    explicit Finger(Harness& harness) : h(harness) {}
    Harness& h;
    sdl::EventRouter router;
    void send(Uint32 type, Vec2 screen) {
        SDL_Event e{};
        e.type = type;
        e.tfinger.fingerId = 3;
        // SDL gives 0..1 of the area from the top left.
        e.tfinger.x = screen.x / 1920.0f;
        e.tfinger.y = 1.0f - screen.y / 1080.0f;
        router.Handle(e, h.world());
    }
    void down(Vec2 p) { send(SDL_FINGERDOWN, p); }
    void move(Vec2 p) { send(SDL_FINGERMOTION, p); }
    void up(Vec2 p) { send(SDL_FINGERUP, p); }
};

Vec2 Centre(const std::string& path) {
    size_t slash = path.find('/');
    GameObject* g = FindGameObject(path.substr(0, slash))->Find(path.substr(slash + 1));
    Rect r = g->GetComponent<UiRect>()->screenRect();
    return {r.x + r.w / 2, r.y + r.h / 2};
}

void Room(Harness& h) {
    content::RegisterArt();
    content::RegisterPlay();
    content::RegisterMenus();
    h.LoadScene("Play");
    h.Step();
}

}  // namespace

TEST(Touch, ATapOnTheSeaFires) {
    Harness h;
    store::Settings::SetInt("gold", 1000);
    Room(h);
    Finger f(h);
    int shots = h.sound().count("shot");
    Vec2 at{700, 600};
    f.down(at);
    h.Step();
    f.up(at);
    h.Step(2);
    EXPECT_EQ(h.sound().count("shot"), shots + 1);
    Vec3 aim = Camera::main()->ScreenToWorldPoint({at.x, at.y, 0});
    Vec3 want = (Vec3{aim.x, aim.y, 0} - GunControl::Instance->transform()->position()).normalized();
    EXPECT_NEAR(GunControl::Instance->transform()->up().x, want.x, 1e-3);
}

TEST(Touch, ALongPressLocksTheCannonOnTheFishUnderTheFinger) {
    Harness h;
    store::Settings::SetInt("gold", 1000);
    store::Settings::SetInt(cannon::kTargetLockKey, 1);
    Room(h);
    Finger f(h);
    // Whatever fish swims nearest the middle; held in place so the finger stays on it.
    FishControl* fish = nullptr;
    float best = 1e9f;
    for (FishControl* c : FindObjectsOfType<FishControl>()) {
        Vec3 s = Camera::main()->WorldToScreenPoint(c->transform()->position());
        float d = Vec2::Distance(s.xy(), {960, 600});
        if (!c->dying() && s.y > 300 && s.y < 900 && d < best) best = d, fish = c;
    }
    ASSERT_NE(fish, nullptr);
    Ref<FishControl> held(fish);
    const Vec3 p0 = fish->transform()->position();
    Vec2 at = Camera::main()->WorldToScreenPoint(p0).xy();
    f.down(at);
    h.RunUntil(
        [&] {
            if (FishControl* c = held.get()) c->transform()->setPosition(p0);
            return false;
        },
        0.6);
    f.up(at);
    h.Step(2);
    EXPECT_EQ(GunControl::Instance->lockedFish(), held.get());
    EXPECT_NE(held.get(), nullptr);
}

TEST(Touch, ADragFromTheBombButtonDropsTheBomb) {
    Harness h;
    store::Settings::SetInt("gold", 1000);
    store::Settings::SetInt("itembom", 1);
    Room(h);
    Finger f(h);
    Vec2 from = Centre("ItemCanvas/ItemPanel/ItemBar/item_bom");
    f.down(from);
    h.Step(2);
    ASSERT_NE(FindGameObject("Bomb(Clone)"), nullptr);
    for (int i = 1; i <= 10; ++i) {
        f.move(from + Vec2{80.0f * i, 30.0f * i});
        h.Step();
    }
    int booms = h.sound().count("bom");
    f.up(from + Vec2{800, 300});
    h.Step(2);
    EXPECT_EQ(h.sound().count("bom"), booms + 1);
    EXPECT_EQ(FindGameObject("Bomb(Clone)"), nullptr);
    EXPECT_EQ(store::Settings::GetInt("itembom", -1), 0);
}
