// The balance tool: a seeded bot plays the room "Play" headless at each bet level against the
// real fish kinds and reports gold spent, gold won and the return (won / spent).
//
//   content_balance [--shots=3000] [--seed=1] [--gap=0.3] [--levels=1-9] [--art]
//
// The bot taps every `gap` seconds where its target will be when the bullet arrives; it keeps a
// target (the on-screen fish nearest the cannon) until it is caught or leaves. Everything the
// room does counts: neighbours caught by the same net, rockets, sweeps and bonus rounds.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cannon/gun_control.h"
#include "content/art.h"
#include "content/play_scene.h"
#include "economy/gold.h"
#include "engine/log.h"
#include "engine/render.h"
#include "engine/settings.h"
#include "engine/testing.h"
#include "engine/time.h"
#include "engine/ui.h"
#include "playfield/fish_control.h"
#include "playfield/fish_manage.h"
#include "playfield/swim.h"

using namespace engine;

namespace {

struct Options {
    int shots = 3000;
    uint64_t seed = 1;
    double gap = 0.3;
    int firstLevel = 1, lastLevel = 9;
    bool art = false;
    bool naive = false;  // shoot the fish nearest the cannon, worth it or not
};

bool Arg(const char* a, const char* name, const char** value) {
    size_t n = std::strlen(name);
    if (std::strncmp(a, name, n) != 0) return false;
    *value = a + n;
    return true;
}

Options Parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const char* v = nullptr;
        if (Arg(argv[i], "--shots=", &v)) o.shots = std::atoi(v);
        else if (Arg(argv[i], "--seed=", &v)) o.seed = std::strtoull(v, nullptr, 10);
        else if (Arg(argv[i], "--gap=", &v)) o.gap = std::atof(v);
        else if (Arg(argv[i], "--levels=", &v)) std::sscanf(v, "%d-%d", &o.firstLevel, &o.lastLevel);
        else if (std::strcmp(argv[i], "--art") == 0) o.art = true;
        else if (std::strcmp(argv[i], "--naive") == 0) o.naive = true;
        else {
            std::fprintf(stderr, "usage: %s [--shots=N] [--seed=N] [--gap=S] [--levels=A-B] [--art] [--naive]\n", argv[0]);
            std::exit(2);
        }
    }
    return o;
}

// On the field and not behind a panel or button (a tap there would not reach the field).
bool Aimable(Vec3 p) {
    if (!(std::fabs(p.x) < 8.0f && p.y > -2.8f && p.y < 4.8f)) return false;
    Vec3 s = Camera::main()->WorldToScreenPoint(p);
    UiGraphic* g = UI::HitTest({s.x, s.y});
    return g && g->gameObject()->name == "TapArea";
}

// Seconds until a fish swimming straight on leaves the aimable box.
float TimeLeft(Vec3 p, Vec3 dir, float speed) {
    if (speed <= 0) return 1e9f;
    float t = 1e9f;
    auto wall = [&](float pos, float d, float lo, float hi) {
        if (d > 1e-4f) t = std::min(t, (hi - pos) / d);
        if (d < -1e-4f) t = std::min(t, (lo - pos) / d);
    };
    wall(p.x, dir.x * speed, -8.0f, 8.0f);
    wall(p.y, dir.y * speed, -2.8f, 4.8f);
    return t;
}

// Picks the fish worth the most gold per shot among those it can finish before they leave,
// and keeps it until it is caught or gets away. Waits when nothing is worth a shot.
struct Bot {
    Ref<Transform> target;
    int damage = 1;
    double gap = 0.3;
    bool naive = false;

    bool finishable(Transform* t, float* value) const {
        auto* fc = t->GetComponent<FishControl>();
        Swim* s = t->GetComponent<Swim>();
        if (!fc || fc->dying() || !s || !Aimable(t->position())) return false;
        if (naive) {
            *value = 1.0f / (1.0f + Vec2::Distance(t->position().xy(), content::kCannonAt.xy()));
            return true;
        }
        int shots = (fc->_hp + damage - 1) / damage;
        float need = float(shots * gap) + 0.6f;
        if (TimeLeft(t->position(), t->right(), s->Speed) < need) return false;
        *value = float(fc->_gold) / float(shots);
        return true;
    }

    bool pick() {
        float v = 0;
        if (target.alive() && finishable(target.get(), &v)) return true;
        target = nullptr;
        FishManage* m = FishManage::Instance.get();
        if (!m) return false;
        float best = 0;
        for (const Ref<Transform>& t : m->_FishMange) {
            if (!t.alive() || !finishable(t.get(), &v)) continue;
            if (v > best) best = v, target = t;
        }
        return target.alive();
    }

    Vec2 aim() const {
        Swim* s = target->GetComponent<Swim>();
        Vec3 p = target->position();
        Vec3 v = s && s->enabled() ? target->right() * s->Speed : Vec3{};
        Vec3 muzzle = content::kCannonAt;
        Vec3 at = p;
        for (int i = 0; i < 3; ++i) at = p + v * (content::kBulletSpeed * Vec2::Distance(at.xy(), muzzle.xy()));
        return Aimable(at) ? at.xy() : p.xy();
    }
};

struct Result {
    int shots = 0;
    int targetHits = 0;  // shots whose net damaged the fish aimed at
    long spent = 0, won = 0;
    int levelUps = 0, rockets = 0;
    double seconds = 0;
};

Result PlayLevel(const Options& o, int level) {
    testing::Harness h(1.0 / 60, o.seed * 1000 + uint64_t(level));
    const int start = 100000000;  // never short of gold
    Settings::SetInt("gold", start);
    h.LoadScene("Play");
    h.Step();
    GunControl* gun = GunControl::Instance.get();
    for (int i = 1; i < level; ++i) gun->PlusGun();
    Bot bot;
    bot.damage = std::min(level, 7);
    bot.gap = o.gap;
    bot.naive = o.naive;
    Result r;
    double t0 = Time::timeAsDouble();
    double nextTap = t0;
    bool wasArmed = false;
    Ref<FishControl> lastTarget;
    int lastHp = 0;
    while (r.shots < o.shots) {
        if (gun->_tenlua && !wasArmed) ++r.rockets;
        wasArmed = gun->_tenlua;
        if (Time::timeAsDouble() >= nextTap && bot.pick()) {
            // The last shot found its target if the target lost hit points (or died and is gone).
            if (lastTarget.alive() ? lastTarget->_hp < lastHp : lastTarget.id().index != 0) ++r.targetHits;
            lastTarget = bot.target->GetComponent<FishControl>();
            lastHp = lastTarget->_hp;
            h.TapWorld(bot.aim());
            // What was paid: one "shot" cue per bullet, at the one bet of this run.
            r.shots = h.sound().count("shot");
            r.spent = long(r.shots) * level;
            nextTap = Time::timeAsDouble() + o.gap;
        } else {
            h.Step();
        }
    }
    h.RunFor(1.0);  // the last credits land
    r.won = long(economy::ReadGold()) - start + r.spent;
    r.levelUps = economy::ReadLevel() - 1;
    r.seconds = Time::timeAsDouble() - t0;
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    Options o = Parse(argc, argv);
    Log::SetEcho(false);
    if (o.art) content::RegisterArt();
    content::RegisterPlay();
    std::printf("balance seed=%llu shots=%d gap=%.2fs art=%s bot=%s\n", (unsigned long long)o.seed, o.shots, o.gap,
                o.art ? "yes" : "no", o.naive ? "naive" : "sensible");
    std::printf("%5s %7s %9s %9s %7s %7s %8s %8s %8s\n", "level", "shots", "spent", "won", "return", "ontarget", "rockets",
                "levelups", "minutes");
    long allSpent = 0, allWon = 0;
    for (int level = o.firstLevel; level <= o.lastLevel; ++level) {
        Result r = PlayLevel(o, level);
        allSpent += r.spent;
        allWon += r.won;
        std::printf("%5d %7d %9ld %9ld %7.3f %7.2f %8d %8d %8.1f\n", level, r.shots, r.spent, r.won,
                    r.spent ? double(r.won) / double(r.spent) : 0.0, double(r.targetHits) / r.shots, r.rockets,
                    r.levelUps, r.seconds / 60);
        std::fflush(stdout);
    }
    std::printf("total %7s %9ld %9ld %7.3f\n", "", allSpent, allWon, allSpent ? double(allWon) / double(allSpent) : 0.0);
    return 0;
}
