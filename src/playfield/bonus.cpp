/*
 * Places the fish groups of a bonus round just outside the screen and sets them moving. Patterns 1
 * to 3 share one routine that releases a row, waits and goes on, asking FromLeft for each row's
 * side; pattern 4 creates its lines in a single loop. Both draw their side at random on each
 * activation. The selector starts a pattern by activating its object, which runs that pattern's
 * OnEnable.
 */
#include "playfield/bonus.h"

#include <string>

#include "engine/log.h"
#include "engine/random.h"
#include "engine/world.h"
#include "playfield/formations.h"
#include "playfield/spawners.h"

using namespace engine;

namespace {
constexpr float kRowGap = 0.5f;      // seconds between two rows
constexpr float kFirstRowY = -2.1f;  // row i at i - 2.1
constexpr float kArcEntry = 2.5f;    // arches start this far beyond the top or bottom edge
constexpr float kArcInnerRadius = 2;
}  // namespace

void BonusRowPattern::OnEnable() {
    limitHieght = ScreenLimitHieght();
    limitWith = ScreenLimitWith();
    if (_distance.size() < _prefab.size())
        Log::Error(std::string("bonus pattern \"") + gameObject()->name + "\": " + std::to_string(_prefab.size()) +
                   " rows but " + std::to_string(_distance.size()) + " distances; the missing ones count as 0");
    side_ = Random::Range(0, 2);
    StartCoroutine(release(side_));
}

Routine BonusRowPattern::release(int side) {
    // Fixed at the start, so the halves of pattern 3 do not shift if the list changes during the
    // release.
    const int rows = int(_prefab.size());
    for (int i = 0; i < rows; ++i) {
        // Deactivation stops this routine, but the lists may change between rows.
        if (i >= int(_prefab.size())) co_return;
        float d = size_t(i) < _distance.size() ? _distance[size_t(i)] : 0.0f;
        bool left = FromLeft(i, rows, side);
        // With limitWith 9 and d 1.5 the row starts at x = -11.5 heading right, or at 11.5 heading
        // left.
        float x = left ? -1 - limitWith - d : limitWith + 1 + d;
        float heading = left ? 0.0f : 180.0f;
        // An empty slot releases nothing but still takes its 0.5 s, so later rows keep their time
        // and height.
        if (GameObject* templ = _prefab[size_t(i)].get()) {
            GameObject* row = Instantiate(templ, {x, float(i) + kFirstRowY, 0}, heading);
            if (auto* leader = row ? row->GetComponent<FishFollowLeaderBonusControl>() : nullptr)
                leader->FollowStart();
            else if (row)
                Log::Error("bonus pattern \"" + gameObject()->name + "\": row template \"" + templ->name +
                           "\" carries no FishFollowLeaderBonusControl");
        }
        co_await WaitForSeconds{kRowGap};
    }
}

bool Bonus1Control::FromLeft(int, int, int side) const { return side == 0; }

bool Bonus2Control::FromLeft(int row, int, int side) const {
    bool even = row % 2 == 0;
    return side == 0 ? even : !even;
}

bool Bonus3Control::FromLeft(int row, int rows, int side) const {
    // Integer division: 5 rows give 0 to 2 on the drawn side and 3 to 4 on the other; 4 rows split
    // three to one.
    bool lower = row <= rows / 2;
    return side == 0 ? lower : !lower;
}

void Bonus4Control::OnEnable() {
    limitHieght = ScreenLimitHieght();
    const float H = limitHieght;
    direction_ = Random::Range(0, 2);
    for (size_t j = 0; j < _prefab.size(); ++j) {
        GameObject* templ = _prefab[j].get();
        if (!templ) continue;
        float index = float(j) + kArcInnerRadius;
        // With H = 5 the lines start at y = 7.5 heading down (270), or at -7.5 heading up (90).
        Vec3 at = direction_ == 1 ? Vec3{index, H + kArcEntry, 0} : Vec3{index, -kArcEntry - H, 0};
        float heading = direction_ == 1 ? 270.0f : 90.0f;
        GameObject* line = Instantiate(templ, at, heading);
        if (auto* arc = line ? line->GetComponent<FishSwimBonus4>() : nullptr)
            arc->StartBonus4(index, float(direction_));
        else if (line)
            Log::Error("bonus pattern \"" + gameObject()->name + "\": template \"" + templ->name +
                       "\" carries no FishSwimBonus4");
    }
}

void changbonus::OnEnable() {
    if (chil.empty()) return;
    if (GameObject* first = chil.front().get()) first->SetActive(true);
}
