// The balance tool: a seeded bot plays the room "Play" headless at each bet level against the
// real fish kinds and reports gold spent, gold won and the return (won / spent).
//
//   content_balance [--shots=3000] [--seed=1] [--gap=0.3] [--levels=1-9] [--art]
//
// The bot taps every `gap` seconds where its target will be when the bullet arrives; it keeps a
// target (the on-screen fish nearest the cannon) until it is caught or leaves. Everything the
// room does counts: neighbours caught by the same net, rockets, sweeps and bonus rounds.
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
#include "engine/settings.h"
#include "engine/testing.h"
#include "engine/time.h"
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
        else {
            std::fprintf(stderr, "usage: %s [--shots=N] [--seed=N] [--gap=S] [--levels=A-B] [--art]\n", argv[0]);
            std::exit(2);
        }
    }
    return o;
}

bool Aimable(Vec3 p) { return std::fabs(p.x) < 7.5f && p.y > -2.8f && p.y < 4.6f; }

struct Bot {
    Ref<Transform> target;

    bool pick() {
        if (target.alive()) {
            auto* fc = target->GetComponent<FishControl>();
            if (fc && !fc->dying() && Aimable(target->position())) return true;
        }
        target = nullptr;
        FishManage* m = FishManage::Instance.get();
        if (!m) return false;
        float best = 1e9f;
        for (const Ref<Transform>& t : m->_FishMange) {
            if (!t.alive() || !Aimable(t->position())) continue;
            float d = Vec2::Distance(t->position().xy(), content::kCannonAt.xy());
            if (d < best) best = d, target = t;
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
        return at.xy();
    }
};

struct Result {
    int shots = 0;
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
    Result r;
    double t0 = Time::timeAsDouble();
    double nextTap = t0;
    bool wasArmed = false;
    while (r.shots < o.shots) {
        if (gun->_tenlua && !wasArmed) ++r.rockets;
        wasArmed = gun->_tenlua;
        if (Time::timeAsDouble() >= nextTap && bot.pick()) {
            bool pays = gun->_checkfire && !gun->_tenlua;
            h.TapWorld(bot.aim());
            if (pays) {
                ++r.shots;
                r.spent += gun->_levelGun;
            }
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
    std::printf("balance seed=%llu shots=%d gap=%.2fs art=%s\n", (unsigned long long)o.seed, o.shots, o.gap,
                o.art ? "yes" : "no");
    std::printf("%5s %7s %9s %9s %7s %8s %8s %8s\n", "level", "shots", "spent", "won", "return", "rockets", "levelups",
                "minutes");
    long allSpent = 0, allWon = 0;
    for (int level = o.firstLevel; level <= o.lastLevel; ++level) {
        Result r = PlayLevel(o, level);
        allSpent += r.spent;
        allWon += r.won;
        std::printf("%5d %7d %9ld %9ld %7.3f %8d %8d %8.1f\n", level, r.shots, r.spent, r.won,
                    r.spent ? double(r.won) / double(r.spent) : 0.0, r.rockets, r.levelUps, r.seconds / 60);
        std::fflush(stdout);
    }
    std::printf("total %7s %9ld %9ld %7.3f\n", "", allSpent, allWon, allSpent ? double(allWon) / double(allSpent) : 0.0);
    return 0;
}
