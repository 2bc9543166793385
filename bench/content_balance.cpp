// The balance tool: a seeded bot plays a room headless at each bet level against the real fish
// kinds and reports gold spent, gold won and the return (won / spent).
//
//   content_balance [--room=Play[,Play2...]|all] [--shots=10000] [--seed=1] [--seeds=1] [--jobs=6]
//                   [--gap=0.3] [--levels=1-9] [--art] [--naive] [--why] [--player-level=N]
//                   [--seconds=S]
//
// --seconds=S plays S seconds of game time instead of a number of shots: with --naive
// --levels=1-1 --seconds=60 it is a new player's first minute at bet 1 ("catches" counts the
// fish caught by anything).
//
// The player starts at the lowest level that opens the room (1, 11, 31, 51), as players who
// reach it do, or at --player-level=N: the level sets how often level-ups start bonus rounds.
//
// --seeds=N plays seeds seed .. seed+N-1 and adds them up per level (the return is the pooled
// won / spent; "lo" and "hi" are the lowest and highest single seed). Every room, seed and level
// is its own child process, --jobs of them at a time.
//
// The bot taps every `gap` seconds where its target will be when the bullet arrives; it keeps a
// target (the on-screen fish nearest the cannon) until it is caught or leaves. Everything the
// room does counts: neighbours caught by the same net, rockets, sweeps and bonus rounds.
//
// --why adds where the won gold came from, as shares of it: fish caught in bonus rounds, and
// the others by kind group (small 1-3, mid 4-5, squid 6-7, big 8-10, sharks 11-12), then
// what caught them (nets, rockets, the other strikes); then each kind's share, 1 to 12.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "cannon/gun_control.h"
#include "content/art.h"
#include "content/play_scene.h"
#include "economy/gold.h"
#include "engine/log.h"
#include "engine/render.h"
#include "store/settings.h"
#include "engine/testing.h"
#include "engine/time.h"
#include "engine/ui.h"
#include "menus/button_start_control.h"
#include "playfield/fish_control.h"
#include "playfield/fish_manage.h"
#include "playfield/swim.h"

using namespace engine;

namespace {

struct Options {
    std::vector<std::string> rooms{"Play"};
    int shots = 10000;  // about an hour of play: shorter runs are too noisy at the low bets
    uint64_t seed = 1;
    int seeds = 1;
    int jobs = 6;
    double gap = 0.3;
    int firstLevel = 1, lastLevel = 9;
    bool art = false;
    bool naive = false;  // shoot the fish nearest the cannon, worth it or not
    bool why = false;
    int playerLevel = 0;  // 0: the room's lowest
    double seconds = 0;   // > 0: play this long instead of `shots` shots
};

std::vector<std::string> RoomList(const char* v) {
    if (std::strcmp(v, "all") == 0) return {"Play", "Play2", "Play3", "Play4"};
    std::vector<std::string> rooms;
    std::string cur;
    for (const char* c = v;; ++c) {
        if (*c == ',' || *c == 0) {
            if (!cur.empty()) rooms.push_back(cur);
            cur.clear();
            if (!*c) break;
        } else {
            cur += *c;
        }
    }
    return rooms;
}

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
        else if (Arg(argv[i], "--room=", &v)) o.rooms = RoomList(v);
        else if (Arg(argv[i], "--seed=", &v)) o.seed = std::strtoull(v, nullptr, 10);
        else if (Arg(argv[i], "--seeds=", &v)) o.seeds = std::max(1, std::atoi(v));
        else if (Arg(argv[i], "--jobs=", &v)) o.jobs = std::max(1, std::atoi(v));
        else if (Arg(argv[i], "--gap=", &v)) o.gap = std::atof(v);
        else if (Arg(argv[i], "--levels=", &v)) std::sscanf(v, "%d-%d", &o.firstLevel, &o.lastLevel);
        else if (std::strcmp(argv[i], "--art") == 0) o.art = true;
        else if (std::strcmp(argv[i], "--naive") == 0) o.naive = true;
        else if (std::strcmp(argv[i], "--why") == 0) o.why = true;
        else if (Arg(argv[i], "--player-level=", &v)) o.playerLevel = std::max(1, std::atoi(v));
        else if (Arg(argv[i], "--seconds=", &v)) o.seconds = std::atof(v);
        else {
            std::fprintf(stderr,
                         "usage: %s [--room=NAME[,NAME...]|all] [--shots=N] [--seed=N] [--seeds=N] [--jobs=N] "
                         "[--gap=S] [--levels=A-B] [--art] [--naive] [--why] [--player-level=N] [--seconds=S]\n",
                         argv[0]);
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

// Where the won gold came from (--why): rewards by what was caught and by what caught it.
enum Share { kBonusRound, kSmall, kMid, kSquid, kBig, kSharks, kByNet, kByRocket, kByOther, kShares };
const char* const kShareNames[kShares] = {"bonus", "small", "mid", "squid", "big", "sharks", "net", "rocket", "other"};

struct Result {
    int shots = 0;
    int targetHits = 0;  // shots whose net damaged the fish aimed at
    long spent = 0, won = 0;
    int levelUps = 0, rockets = 0;
    int catches = 0;  // fish caught by a hit (a sweep's wash-away is not one)
    double seconds = 0;
    long share[kShares] = {};
    long byKind[13] = {};  // every catch of a kind, bonus rounds included
};

// Counts each fish the frame it dies of a hit (a sweep's wash-away pays nothing).
class Tally : public Component {
public:
    Result* r = nullptr;
    void LateUpdate() override {
        for (FishControl* f : FindObjectsOfType<FishControl>()) {
            if (!f->dying() || f->_hp > 0 || !seen_.insert(pack(f->id())).second) continue;
            ++r->catches;
            const std::string& name = f->gameObject()->name;
            int kind = std::atoi(name.c_str() + 4);  // "Fish<kind>..."
            long gold = f->_gold;
            if (kind >= 1 && kind <= 12) r->byKind[kind] += gold;
            if (name.find("Bonus") != std::string::npos) r->share[kBonusRound] += gold;
            else r->share[kind <= 3 ? kSmall : kind <= 5 ? kMid : kind <= 7 ? kSquid : kind <= 10 ? kBig : kSharks] += gold;
            GameObject* by = f->_checkCollsion.get();
            std::string source = by ? by->name : "";
            r->share[source.rfind("Web", 0) == 0 ? kByNet : source == "Cannon" ? kByRocket : kByOther] += gold;
        }
    }

private:
    static uint64_t pack(ObjectId id) { return uint64_t(id.index) << 32 | id.generation; }
    std::unordered_set<uint64_t> seen_;
};

// The lowest player level at which the home menu opens the room.
int FirstLevel(const std::string& room) {
    int n = room == "Play" ? 1 : std::atoi(room.c_str() + 4);
    int level = 1;
    while (level < 1000 && !menus::RoomOpen(n, level)) ++level;
    return level;
}

Result PlayLevel(const Options& o, const std::string& room, uint64_t seed, int level) {
    testing::Harness h(1.0 / 60, seed * 1000 + uint64_t(level));
    if (o.art) content::RegisterArt();  // drawn by the parent, shared
    content::RegisterPlay();
    const int start = 100000000;  // never short of gold
    store::Settings::SetInt("gold", start);
    const int playerLevel = o.playerLevel ? o.playerLevel : FirstLevel(room);
    store::Settings::SetInt("level", playerLevel);
    h.LoadScene(room);
    h.Step();
    GunControl* gun = GunControl::Instance.get();
    for (int i = 1; i < level; ++i) gun->PlusGun();
    Bot bot;
    bot.damage = std::min(level, 7);
    bot.gap = o.gap;
    bot.naive = o.naive;
    Result r;
    CreateGameObject("BalanceTally")->AddComponent<Tally>()->r = &r;
    double t0 = Time::timeAsDouble();
    double nextTap = t0;
    bool wasArmed = false;
    Ref<FishControl> lastTarget;
    int lastHp = 0;
    auto playing = [&] { return o.seconds > 0 ? Time::timeAsDouble() - t0 < o.seconds : r.shots < o.shots; };
    while (playing()) {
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
    if (o.seconds <= 0) h.RunFor(1.0);  // the last credits land
    r.won = long(economy::ReadGold()) - start + r.spent;
    r.levelUps = economy::ReadLevel() - playerLevel;
    r.seconds = Time::timeAsDouble() - t0;
    return r;
}

struct Job {
    size_t room;
    uint64_t seed;
    int level;
    pid_t pid = 0;
    int fd = -1;
    Result r;
};

// Runs every job in a child process of its own, at most `jobs` at a time; a child writes its
// Result down a pipe.
void RunAll(const Options& o, std::vector<Job>& all) {
    size_t next = 0, done = 0;
    std::vector<Job*> running;
    while (done < all.size()) {
        while (next < all.size() && int(running.size()) < o.jobs) {
            Job& j = all[next++];
            int p[2];
            if (pipe(p) != 0) std::exit(1);
            std::fflush(stdout);
            pid_t pid = fork();
            if (pid == 0) {
                close(p[0]);
                Result r = PlayLevel(o, o.rooms[j.room], j.seed, j.level);
                ssize_t n = write(p[1], &r, sizeof r);
                _exit(n == ssize_t(sizeof r) ? 0 : 1);
            }
            close(p[1]);
            j.pid = pid;
            j.fd = p[0];
            running.push_back(&j);
        }
        // Wait for the oldest: results are read in order, and a pipe this small never blocks.
        Job* j = running.front();
        running.erase(running.begin());
        ssize_t n = read(j->fd, &j->r, sizeof j->r);
        close(j->fd);
        int status = 0;
        waitpid(j->pid, &status, 0);
        if (n != ssize_t(sizeof j->r) || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "%s seed %llu level %d failed\n", o.rooms[j->room].c_str(),
                         (unsigned long long)j->seed, j->level);
            std::exit(1);
        }
        ++done;
    }
}

}  // namespace

int main(int argc, char** argv) {
    Options o = Parse(argc, argv);
    Log::SetEcho(false);
    if (o.art) {
        // Drawn once here, before the levels fork: each level's harness registers the same art.
        engine::Context context;
        engine::Context::Scope scope(context);
        content::RegisterArt();
    }
    std::vector<Job> jobs;
    for (size_t room = 0; room < o.rooms.size(); ++room)
        for (int level = o.firstLevel; level <= o.lastLevel; ++level)
            for (int k = 0; k < o.seeds; ++k) jobs.push_back({room, o.seed + uint64_t(k), level, 0, -1, {}});
    RunAll(o, jobs);

    size_t j = 0;
    for (size_t room = 0; room < o.rooms.size(); ++room) {
        std::printf("balance room=%s player-level=%d seeds=%llu-%llu shots=%d gap=%.2fs art=%s bot=%s\n",
                    o.rooms[room].c_str(), o.playerLevel ? o.playerLevel : FirstLevel(o.rooms[room]),
                    (unsigned long long)o.seed, (unsigned long long)(o.seed + uint64_t(o.seeds) - 1), o.shots, o.gap,
                    o.art ? "yes" : "no", o.naive ? "naive" : "sensible");
        std::printf("%5s %7s %9s %9s %7s %6s %6s %8s %8s %8s %8s %8s\n", "bet", "shots", "spent", "won", "return", "lo",
                    "hi", "ontarget", "rockets", "levelups", "minutes", "catches");
        long allSpent = 0, allWon = 0;
        for (int level = o.firstLevel; level <= o.lastLevel; ++level) {
            Result sum;
            double lo = 1e9, hi = -1e9;
            for (int k = 0; k < o.seeds; ++k, ++j) {
                const Result& r = jobs[j].r;
                double ret = r.spent ? double(r.won) / double(r.spent) : 0.0;
                lo = std::min(lo, ret);
                hi = std::max(hi, ret);
                sum.shots += r.shots;
                sum.targetHits += r.targetHits;
                sum.spent += r.spent;
                sum.won += r.won;
                sum.levelUps += r.levelUps;
                sum.rockets += r.rockets;
                sum.catches += r.catches;
                sum.seconds += r.seconds;
                for (int k = 0; k < kShares; ++k) sum.share[k] += r.share[k];
                for (int k = 1; k <= 12; ++k) sum.byKind[k] += r.byKind[k];
            }
            allSpent += sum.spent;
            allWon += sum.won;
            double n = o.seeds;
            std::printf("%5d %7d %9ld %9ld %7.3f %6.3f %6.3f %8.2f %8.1f %8.1f %8.1f %8.1f\n", level, sum.shots, sum.spent,
                        sum.won, sum.spent ? double(sum.won) / double(sum.spent) : 0.0, lo, hi,
                        sum.shots ? double(sum.targetHits) / sum.shots : 0.0, sum.rockets / n, sum.levelUps / n,
                        sum.seconds / n / 60, sum.catches / n);
            if (o.why) {
                std::printf("      ");
                for (int k = 0; k < kShares; ++k)
                    std::printf(" %s %.2f", kShareNames[k], sum.won ? double(sum.share[k]) / double(sum.won) : 0.0);
                std::printf("\n       kinds");
                for (int k = 1; k <= 12; ++k)
                    std::printf(" %.3f", sum.won ? double(sum.byKind[k]) / double(sum.won) : 0.0);
                std::printf("\n");
            }
        }
        std::printf("total %7s %9ld %9ld %7.3f\n", "", allSpent, allWon,
                    allSpent ? double(allWon) / double(allSpent) : 0.0);
    }
    return 0;
}
