#pragma once
// The bonus round's patterns, released when their object is activated: rows of bonus chains
// from the sides (patterns 1 to 3) and nested arches from the top or the bottom (pattern 4),
// and the selector that switches a pattern on.
#include <vector>

#include "engine/object.h"
#include "engine/routine.h"

// Rows of bonus chains, one every 0.5 s, row i at height i - 2.1. Which side a row enters
// from is what tells the three patterns apart.
class BonusRowPattern : public engine::Component {
public:
    std::vector<engine::Ref<engine::GameObject>> _prefab;  // one row template (bonus chain leader) per row
    std::vector<float> _distance;                          // per row: how far beyond the edge it starts
    float limitHieght = 0;
    float limitWith = 0;

    void OnEnable() override;

    // The side drawn for the current release: 0 or 1; -1 before the first.
    int side() const { return side_; }
    // Whether row `row` of `rows` enters from the left, for the side drawn.
    virtual bool FromLeft(int row, int rows, int side) const = 0;

private:
    int side_ = -1;
    engine::Routine release(int side);
};

// Every row from the same side.
class Bonus1Control : public BonusRowPattern {
public:
    bool FromLeft(int row, int rows, int side) const override;
};

// Sides alternating by row.
class Bonus2Control : public BonusRowPattern {
public:
    bool FromLeft(int row, int rows, int side) const override;
};

// The lower half (rows i <= n / 2) from the drawn side, the rest from the other.
class Bonus3Control : public BonusRowPattern {
public:
    bool FromLeft(int row, int rows, int side) const override;
};

// Nested arches: line j enters at x = j + 2 and swims a half circle of radius j + 2 about
// x = 0, all at once.
class Bonus4Control : public engine::Component {
public:
    std::vector<engine::Ref<engine::GameObject>> _prefab;  // arc-line starters (FishSwimBonus4)
    float limitHieght = 0;

    void OnEnable() override;
    int direction() const { return direction_; }  // the last drawn: 1 from the top, 0 from the bottom

private:
    int direction_ = -1;
};

// Switches the first object of its list on when activated; the others are left alone.
class changbonus : public engine::Component {
public:
    std::vector<engine::Ref<engine::GameObject>> chil;

    void OnEnable() override;
};
