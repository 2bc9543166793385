#pragma once
// The fish frame's floor: the same fish, turns, nets and enter counts in plain arrays, with
// none of the engine (no objects, components, transforms or colliders). Each fish is a struct
// in one array; each frame moves them, files them in a uniform grid by counting sort, gathers
// the fish near each net from the grid, tests them exactly (circle against rotated box) and
// counts those a net touches now and did not at the last frame. What the engine adds on top
// of this is what its ratio measures.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace fishfloor {

struct Fish {
    // Swimming, as FishSwim does it.
    uint32_t rng;
    int32_t sign;
    double h, timer, rotated, angleAbs;
    float px, py, stepX, stepY;
    // Placement: heading cosine and sine, and the bounds' half extents.
    float c, s, ex, ey;
    bool turning;
};

template <class Params>
class Frame {
public:
    explicit Frame(int n) : fish_(size_t(n)) {
        for (int i = 0; i < n; ++i) {
            auto r = Params::FishStream(uint32_t(i));
            Fish& f = fish_[size_t(i)];
            f.px = float(Params::kFieldW * r.u());
            f.py = float(Params::kFieldH * r.u());
            f.h = 2 * 3.14159265358979323846 * r.u();
            f.timer = 5 * r.u();
            f.rng = r.x;
            f.sign = 0;
            f.rotated = f.angleAbs = 0;
            f.turning = false;
            aim(f);
        }
        cellStart_.assign(kCellsX * kCellsY + 1, 0);
        order_.resize(size_t(n));
        cellOf_.resize(size_t(n));
    }

    // One frame; returns the enters counted in it.
    long step(long frame, bool measured) {
        for (Fish& f : fish_) swim(f);
        fileInGrid();
        long hits = 0;
        // The oldest net leaves, a new one comes (after the fish moved, as in the engine).
        Net& n = nets_[size_t(frame % Params::kNets)];
        n.x = float(Params::kFieldW * netRng_.u());
        n.y = float(Params::kFieldH * netRng_.u());
        n.placed = frame;
        n.live = true;
        n.touching.clear();
        for (Net& net : nets_) {
            if (!net.live) continue;
            long enters = touch(net);
            if (measured && frame - net.placed < Params::kCountedFrames) hits += enters;
        }
        return hits;
    }

    static size_t bytesPerFish() { return sizeof(Fish) + 2 * sizeof(uint32_t); }

private:
    static constexpr int kCellsX = int(Params::kFieldW) + 1, kCellsY = int(Params::kFieldH) + 1;
    static constexpr float kHalfW = 0.3f, kHalfH = 0.15f;

    struct Net {
        float x = 0, y = 0;
        long placed = 0;
        bool live = false;
        std::vector<uint32_t> touching;  // fish indices, sorted
    };

    double u(Fish& f) {
        uint32_t x = f.rng;
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        f.rng = x;
        return double(x) / 4294967296.0;
    }

    void aim(Fish& f) {
        float len = float(Params::kDt * Params::kSpeed);
        f.c = float(std::cos(f.h));
        f.s = float(std::sin(f.h));
        f.stepX = f.c * len;
        f.stepY = f.s * len;
        f.ex = std::fabs(f.c) * kHalfW + std::fabs(f.s) * kHalfH;
        f.ey = std::fabs(f.s) * kHalfW + std::fabs(f.c) * kHalfH;
    }

    void swim(Fish& f) {
        f.timer -= Params::kDt;
        if (f.timer <= 0) {
            f.timer += 4 + 2 * u(f);
            double a = (2 * u(f) - 1) * Params::kMaxTurn;
            f.angleAbs = std::fabs(a);
            f.sign = a > 0 ? 1 : (a < 0 ? -1 : 0);
            f.rotated = 0;
            f.turning = a != 0;
        }
        if (f.turning) {
            double d = Params::kTurnRate * Params::kDt * (1 - f.rotated / f.angleAbs);
            f.rotated += d;
            f.h += f.sign * d;
            if (f.rotated > 0.95 * f.angleAbs) f.turning = false;
            aim(f);
        }
        f.px += f.stepX;
        f.py += f.stepY;
        if (f.px < 0)
            f.px = float(double(f.px) + Params::kFieldW);
        else if (f.px >= Params::kFieldW)
            f.px = float(double(f.px) - Params::kFieldW);
        if (f.py < 0)
            f.py = float(double(f.py) + Params::kFieldH);
        else if (f.py >= Params::kFieldH)
            f.py = float(double(f.py) - Params::kFieldH);
    }

    static int cellOf(float x, float y) {
        int ix = std::clamp(int(x), 0, kCellsX - 1), iy = std::clamp(int(y), 0, kCellsY - 1);
        return iy * kCellsX + ix;
    }

    void fileInGrid() {
        std::fill(cellStart_.begin(), cellStart_.end(), 0u);
        for (size_t i = 0; i < fish_.size(); ++i) {
            uint32_t c = uint32_t(cellOf(fish_[i].px, fish_[i].py));
            cellOf_[i] = c;
            ++cellStart_[c + 1];
        }
        for (size_t c = 0; c + 1 < cellStart_.size(); ++c) cellStart_[c + 1] += cellStart_[c];
        cursor_.assign(cellStart_.begin(), cellStart_.end() - 1);
        for (size_t i = 0; i < fish_.size(); ++i) order_[cursor_[cellOf_[i]]++] = uint32_t(i);
    }

    long touch(Net& net) {
        const float r = Params::kNetRadius, reach = 0.34f;  // the largest half extent of a fish
        int x0 = std::max(0, int(net.x - r - reach)), x1 = std::min(kCellsX - 1, int(net.x + r + reach));
        int y0 = std::max(0, int(net.y - r - reach)), y1 = std::min(kCellsY - 1, int(net.y + r + reach));
        now_.clear();
        for (int iy = y0; iy <= y1; ++iy)
            for (uint32_t k = cellStart_[size_t(iy * kCellsX + x0)], e = cellStart_[size_t(iy * kCellsX + x1 + 1)];
                 k < e; ++k) {
                const Fish& f = fish_[order_[k]];
                float dx = net.x - f.px, dy = net.y - f.py;
                if (std::fabs(dx) > r + f.ex || std::fabs(dy) > r + f.ey) continue;
                // The net's centre in the fish's frame, then its distance to the box.
                float lx = f.c * dx + f.s * dy, ly = f.c * dy - f.s * dx;
                float qx = std::fabs(lx) - kHalfW, qy = std::fabs(ly) - kHalfH;
                qx = qx > 0 ? qx : 0;
                qy = qy > 0 ? qy : 0;
                if (qx * qx + qy * qy <= r * r) now_.push_back(order_[k]);
            }
        std::sort(now_.begin(), now_.end());
        long enters = 0;
        size_t j = 0;
        for (uint32_t i : now_) {
            while (j < net.touching.size() && net.touching[j] < i) ++j;
            if (j == net.touching.size() || net.touching[j] != i) ++enters;
        }
        net.touching.swap(now_);
        return enters;
    }

    std::vector<Fish> fish_;
    std::array<Net, Params::kNets> nets_{};
    decltype(Params::NetStream()) netRng_ = Params::NetStream();
    std::vector<uint32_t> cellStart_, cursor_, order_, cellOf_;
    std::vector<uint32_t> now_;
};

}  // namespace fishfloor
