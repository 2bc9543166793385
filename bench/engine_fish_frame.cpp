// The fish frame: N fish swimming and easing their turns, each with a box trigger, and 30
// short-lived net circles counting the fish that enter them, all through the engine's own
// objects, components, transforms and triggers, one World::Frame per 1/60 s. The workload is
// fixed to the last draw, so the hit total proves that a run did exactly this work. Beside it,
// in the same run, its floor: the same workload in plain arrays (engine_fish_frame_floor.h).
//
//   engine_fish_frame [--reps=5] [--n=500]   (default: N = 500 to 16000, doubling)
//
// Prints per N "fish-frame N=500 ms_per_frame=0.123 ns_per_fish=... floor_ns_per_fish=...
// ratio=... hits=5272 floor_hits=..." (medians of the repetitions, which are interleaved across
// N and between ours and the floor, so that drift on a busy machine hits all alike), the heap
// bytes a fish holds in each, then the cost ratios from N to 2N. Exits 1 if a hit total is off
// the expected one (or the floor's) by more than 0.1 %.
#include <malloc.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/physics.h"
#include "engine_fish_frame_floor.h"
#include "engine/world.h"

using namespace engine;

namespace {

constexpr double kDt = 1.0 / 60.0;
constexpr double kFieldW = 19.2;
constexpr double kFieldH = 10.8;
constexpr double kSpeed = 1.0;
constexpr double kMaxTurn = 0.5235987755982988;  // 30 degrees
constexpr double kTurnRate = 1.5707963267948966;  // 90 degrees a second
constexpr double kRadToDeg = 57.29577951308232;
constexpr long kWarmupFrames = 60;
constexpr long kMeasuredFrames = 600;
constexpr int kNets = 30;           // each lives this many frames
constexpr long kCountedFrames = 6;  // a net counts the enters of its first frames only
constexpr float kNetRadius = 0.8f;
// Only net-fish pairs may touch.
constexpr uint16_t kFishCategory = 0x0001, kFishMask = 0x0002;
constexpr uint16_t kNetCategory = 0x0002, kNetMask = 0x0001;

struct XorShift32 {
    uint32_t x;
    explicit XorShift32(uint32_t seed) : x(seed) {
        for (int i = 0; i < 8; ++i) next();
    }
    uint32_t next() {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    }
    double u() { return double(next()) / 4294967296.0; }
};

XorShift32 FishStream(uint32_t i) { return XorShift32(uint32_t((uint64_t(i) + 1) * 2654435761u)); }
XorShift32 NetStream() { return XorShift32(0x2545F491u); }

bool StreamsMatch() {
    struct Case {
        XorShift32 s;
        std::array<uint32_t, 4> want;
    } cases[] = {
        {NetStream(), {0x96573F6C, 0x46EA7191, 0x13D2EA5D, 0x9DB4CF31}},
        {FishStream(0), {0x695509CB, 0xC5EDB25D, 0x07635A4E, 0xE97F273B}},
        {FishStream(1), {0x70818419, 0x40520718, 0x1691EF40, 0x4446A57C}},
        {FishStream(1999), {0x9EACF996, 0x32591279, 0x12D17432, 0xB6B26939}},
    };
    for (auto& c : cases)
        for (uint32_t w : c.want)
            if (c.s.next() != w) return false;
    return true;
}

struct Tally {
    long frame = -1;  // the frame being run, set before the step
    long hits = 0;
};

class FishSwim : public Component {
public:
    void init(uint32_t index) {
        rng_ = FishStream(index);
        px_ = float(kFieldW * rng_.u());
        py_ = float(kFieldH * rng_.u());
        h_ = 2 * 3.14159265358979323846 * rng_.u();
        timer_ = 5 * rng_.u();
        aim();
        place();
    }

    void Update() override {
        timer_ -= kDt;
        if (timer_ <= 0) {
            timer_ += 4 + 2 * rng_.u();
            double a = (2 * rng_.u() - 1) * kMaxTurn;
            angleAbs_ = std::fabs(a);
            sign_ = a > 0 ? 1 : (a < 0 ? -1 : 0);
            rotated_ = 0;
            turning_ = a != 0;
        }
        if (turning_) {  // a turn that starts this frame already rotates this frame
            double d = kTurnRate * kDt * (1 - rotated_ / angleAbs_);
            rotated_ += d;
            h_ += sign_ * d;
            if (rotated_ > 0.95 * angleAbs_) turning_ = false;
            aim();
        }
        px_ += stepX_;
        py_ += stepY_;
        if (px_ < 0)
            px_ = float(double(px_) + kFieldW);
        else if (px_ >= kFieldW)
            px_ = float(double(px_) - kFieldW);
        if (py_ < 0)
            py_ = float(double(py_) + kFieldH);
        else if (py_ >= kFieldH)
            py_ = float(double(py_) - kFieldH);
        place();
    }

private:
    XorShift32 rng_{1};
    double h_ = 0, timer_ = 0, rotated_ = 0, angleAbs_ = 0;
    int sign_ = 0;
    bool turning_ = false;
    float px_ = 0, py_ = 0, stepX_ = 0, stepY_ = 0;

    void aim() {
        float len = float(kDt * kSpeed);
        stepX_ = float(std::cos(h_)) * len;
        stepY_ = float(std::sin(h_)) * len;
    }
    void place() {
        Transform* t = transform();
        t->setPosition({px_, py_, 0});
        t->setRotationZ(float(h_ * kRadToDeg));
    }
};

class NetCount : public Component {
public:
    Tally* tally = nullptr;
    long placed = 0;
    void OnTriggerEnter2D(Collider2D* other) override {
        long s = tally->frame;
        if (s - placed >= kCountedFrames || s < kWarmupFrames || s >= kWarmupFrames + kMeasuredFrames) return;
        if (other->CompareTag("fish")) ++tally->hits;
    }
};

// Created after the fish, so it runs after they have moved: the oldest net leaves, a new one comes.
class NetThrower : public Component {
public:
    Tally* tally = nullptr;
    void Update() override {
        long f = ++frame_;
        tally->frame = f;
        Ref<GameObject>& slot = nets_[size_t(f % kNets)];
        if (GameObject* old = slot.get()) Destroy(old);
        float x = float(kFieldW * rng_.u());
        float y = float(kFieldH * rng_.u());
        GameObject* net = Instantiate("FishFrameNet", {x, y, 0});
        auto* count = net->GetComponent<NetCount>();
        count->tally = tally;
        count->placed = f;
        slot = net;
    }

private:
    XorShift32 rng_ = NetStream();
    long frame_ = -1;
    std::array<Ref<GameObject>, kNets> nets_{};
};

void RegisterTemplates() {
    World::RegisterTemplate("FishFrameFish", [](GameObject& root) {
        root.tag = "fish";
        auto* box = root.AddComponent<BoxCollider2D>();
        box->size = {0.6f, 0.3f};  // long side along the heading
        box->passive = true;
        box->categoryBits = kFishCategory;
        box->maskBits = kFishMask;
        root.AddComponent<FishSwim>();
    });
    World::RegisterTemplate("FishFrameNet", [](GameObject& root) {
        root.tag = "net";
        auto* circle = root.AddComponent<CircleCollider2D>();
        circle->radius = kNetRadius;
        circle->categoryBits = kNetCategory;
        circle->maskBits = kNetMask;
        root.AddComponent<NetCount>();
    });
}

struct Result {
    double msPerFrame;
    long hits;
    double bytesPerFish;
};

size_t HeapInUse() { return mallinfo2().uordblks; }

Result RunOnce(int fishCount) {
    using Clock = std::chrono::steady_clock;
    Tally tally;
    size_t heapBefore = HeapInUse();
    World world;  // a context of its own, current while it lives
    RegisterTemplates();
    world.Build([&] {
        for (int i = 0; i < fishCount; ++i)
            world.Instantiate("FishFrameFish")->GetComponent<FishSwim>()->init(uint32_t(i));
        world.CreateObject("nets")->AddComponent<NetThrower>()->tally = &tally;
    });
    Clock::time_point start{};
    double bytes = 0;
    for (long f = 0; f < kWarmupFrames + kMeasuredFrames; ++f) {
        if (f == kWarmupFrames) {
            bytes = double(HeapInUse() - heapBefore) / fishCount;
            start = Clock::now();
        }
        world.Frame(kDt);
    }
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    return {ms / double(kMeasuredFrames), tally.hits, bytes};
}

struct FloorParams {
    static constexpr double kDt = ::kDt, kFieldW = ::kFieldW, kFieldH = ::kFieldH, kSpeed = ::kSpeed;
    static constexpr double kMaxTurn = ::kMaxTurn, kTurnRate = ::kTurnRate;
    static constexpr int kNets = ::kNets;
    static constexpr long kCountedFrames = ::kCountedFrames;
    static constexpr float kNetRadius = ::kNetRadius;
    static XorShift32 FishStream(uint32_t i) { return ::FishStream(i); }
    static XorShift32 NetStream() { return ::NetStream(); }
};

Result RunFloor(int fishCount) {
    using Clock = std::chrono::steady_clock;
    size_t heapBefore = HeapInUse();
    fishfloor::Frame<FloorParams> floor(fishCount);
    Clock::time_point start{};
    long hits = 0;
    double bytes = 0;
    for (long f = 0; f < kWarmupFrames + kMeasuredFrames; ++f) {
        if (f == kWarmupFrames) {
            bytes = double(HeapInUse() - heapBefore) / fishCount;
            start = Clock::now();
        }
        hits += floor.step(f, f >= kWarmupFrames);
    }
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    return {ms / double(kMeasuredFrames), hits, bytes};
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

long ExpectedHits(int n) {
    switch (n) {
        case 500: return 5272;
        case 1000: return 10457;
        case 2000: return 20614;
        case 4000: return 41341;
        case 8000: return 82334;
        case 16000: return 164687;
        default: return -1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    int reps = 5;
    std::vector<int> sizes{500, 1000, 2000, 4000, 8000, 16000};
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--reps=", 7) == 0) {
            reps = std::max(1, std::atoi(argv[i] + 7));
        } else if (std::strncmp(argv[i], "--n=", 4) == 0) {
            sizes = {std::max(1, std::atoi(argv[i] + 4))};
        } else {
            std::fprintf(stderr, "usage: %s [--reps=K] [--n=N]\n", argv[0]);
            return 2;
        }
    }
    if (!StreamsMatch()) {
        std::fprintf(stderr, "fish-frame: the xorshift32 streams do not match their published outputs\n");
        return 1;
    }

    std::vector<std::vector<double>> ours(sizes.size()), floors(sizes.size());
    std::vector<long> hits(sizes.size(), -1), floorHits(sizes.size(), -1);
    std::vector<double> bytes(sizes.size()), floorBytes(sizes.size());
    bool ok = true;
    for (int r = 0; r < reps; ++r)
        for (size_t i = 0; i < sizes.size(); ++i) {
            // Alternate which goes first, so that neither always runs on a warmer machine.
            Result res{}, fl{};
            if (r % 2) {
                fl = RunFloor(sizes[i]);
                res = RunOnce(sizes[i]);
            } else {
                res = RunOnce(sizes[i]);
                fl = RunFloor(sizes[i]);
            }
            ours[i].push_back(res.msPerFrame);
            floors[i].push_back(fl.msPerFrame);
            bytes[i] = res.bytesPerFish;
            floorBytes[i] = fl.bytesPerFish;
            if (hits[i] >= 0 && hits[i] != res.hits) {
                std::fprintf(stderr, "fish-frame N=%d: hits changed between runs (%ld, %ld)\n", sizes[i], hits[i],
                             res.hits);
                ok = false;
            }
            hits[i] = res.hits;
            floorHits[i] = fl.hits;
        }
    std::vector<double> med(sizes.size()), floorMed(sizes.size());
    for (size_t i = 0; i < sizes.size(); ++i) {
        med[i] = Median(ours[i]);
        floorMed[i] = Median(floors[i]);
        double ns = med[i] * 1e6 / sizes[i], floorNs = floorMed[i] * 1e6 / sizes[i];
        std::printf("fish-frame N=%d ms_per_frame=%.3f ns_per_fish=%.1f floor_ns_per_fish=%.1f ratio=%.2f hits=%ld "
                    "floor_hits=%ld bytes_per_fish=%.0f floor_bytes_per_fish=%.0f\n",
                    sizes[i], med[i], ns, floorNs, ns / floorNs, hits[i], floorHits[i], bytes[i], floorBytes[i]);
        long want = ExpectedHits(sizes[i]);
        if (want > 0 && std::fabs(double(hits[i] - want)) > 0.001 * double(want)) {
            std::fprintf(stderr, "fish-frame N=%d: expected %ld hits (within 0.1 %%)\n", sizes[i], want);
            ok = false;
        }
        if (std::fabs(double(hits[i] - floorHits[i])) > 0.001 * double(floorHits[i])) {
            std::fprintf(stderr, "fish-frame N=%d: the floor counted %ld hits, more than 0.1 %% off\n", sizes[i],
                         floorHits[i]);
            ok = false;
        }
    }
    for (size_t i = 1; i < sizes.size(); ++i)
        std::printf("fish-frame cost(%d)/cost(%d)=%.2f floor=%.2f\n", sizes[i], sizes[i - 1], med[i] / med[i - 1],
                    floorMed[i] / floorMed[i - 1]);
    std::fflush(stdout);
    return ok ? 0 : 1;
}
