#pragma once
// How fish move together: free swimmers that wander, chains that snake along their leader's
// path, flocks that school around a guide, and the bonus round's arc lines. Everything acts
// through the fish's Swim and its FishControl death event.
#include <cstdint>
#include <vector>

#include "engine/math.h"
#include "engine/object.h"
#include "engine/routine.h"

class FishControl;
class Swim;

using FishTransformList = std::vector<engine::Ref<engine::Transform>>;

// Turns by a random angle at random intervals.
class FishSignFreeControl : public engine::Component {
public:
    float RotateInterval = 5;
    float RotateIntervalRndRange = 1;
    float RotateAngleRndRange = 30;
    engine::Ref<Swim> _swim;
    engine::Ref<FishControl> _fishControl;
    float TimeRotate = 0;
    float ElapseRotate = 0;

    void calldie();

    void OnEnable() override;
    void Update() override;
};

// A marker a template may carry; it does nothing.
class FishLeaderFollowControl : public engine::Component {};

// What chain and flock leaders share: the followers or members they made, and their removal
// once the last of them is struck.
class FishGroupLeader : public engine::Component {
public:
    FishTransformList _fish;

    // A follower or member reports that it has left.
    void destroyOnList(engine::Transform* _trs);

    // Killed followers of a normal chain and killed flock members are never struck from the
    // list: without this check a guide whose group is gone would swim on unseen for ever.
    void Update() override;

protected:
    bool groupMade_ = false;  // the group was made; from now on an empty group ends the guide
};

// Chain leader: a line of followers behind itself, each repeating its turns where it turned.
class FishFollowLeaderControl : public FishGroupLeader {
public:
    int32_t countFish = 0;
    engine::Ref<engine::GameObject> _FishPre;  // the follower template (FishFollowControl)
    float Distan = 0.5f;
    engine::Ref<Swim> _swim;
    int32_t minCount = 0;
    int32_t maxCount = 0;  // exclusive

    void FollowStart();
};

// Bonus chain leader: a fixed number of bonus followers.
class FishFollowLeaderBonusControl : public FishGroupLeader {
public:
    int32_t countFish = 1;
    engine::Ref<engine::GameObject> _FishPre;  // the follower template (FishFollowBonusControl)
    float Distan = 0.5f;
    engine::Ref<Swim> _swim;

    void FollowStart();
};

// Flock leader: a cluster of members around itself.
class FishFlockLeaderControl : public FishGroupLeader {
public:
    int32_t countFish = 1;
    engine::Ref<engine::GameObject> _FishPre;  // the member template (FishFlockControl)
    int32_t minCount = 0;
    int32_t maxCount = 0;  // exclusive

    void FlockStart();
};

// A chain follower. Leader is the chain-leader component a follower of this kind reports to.
template <class Leader>
class FishFollowerBase : public engine::Component {
public:
    float DistanceToLeader = 0.2f;
    engine::Ref<Swim> _swimLeader;
    engine::Ref<Leader> _fol;
    engine::Ref<Swim> _swim;
    engine::Ref<FishControl> _fishControl;

    // Attaches to a leader; `distan` is not used (the distance is measured).
    void SetTarget(engine::Transform* leader, float distan);
    void Handlel_TargetFishRotateStasrt(float angle);
    // The leader's turn, repeated once this fish has reached the point where the leader turned.
    engine::Routine _Rotate(float angle);
    void calldie();

    void OnEnable() override;
    void OnBecameInvisible() override;
    void OnDisable() override;
    void OnDestroy() override;

protected:
    void unsubscribe();
    virtual bool reportsWhenDisabled() const = 0;
};

class FishFollowControl : public FishFollowerBase<FishFollowLeaderControl> {
protected:
    bool reportsWhenDisabled() const override { return false; }
};

// A bonus follower also leaves its leader's list when it is disabled (as at its death) or
// destroyed, so that a bonus chain ends as soon as its fish are caught.
class FishFollowBonusControl : public FishFollowerBase<FishFollowLeaderBonusControl> {
protected:
    bool reportsWhenDisabled() const override { return true; }
};

// A flock member: heads mainly the way its leader heads, pulled towards it and pushed by a
// slowly rotating random force.
class FishFlockControl : public engine::Component {
public:
    float DistanceToLeader = 50;
    engine::Ref<Swim> _swimLeader;
    engine::Ref<FishControl> _fishControl;
    engine::Ref<engine::Transform> _trLeader;
    engine::Ref<FishFlockLeaderControl> _fol;
    engine::Ref<Swim> _swim;
    engine::Ref<engine::Transform> _tr;
    engine::Vec3 DirectionRndForce{};
    float CohesionDistance = 0;
    engine::Vec3 DirectionToLeader{};
    float ElapseRotate = 0;
    float TimeRotate = 1;
    float SpeedRotate = 180;
    float AngleActiveRotate = 0;
    bool IsRotating = false;
    engine::Vec3 RndForceRotate{};
    float RotateSpdWithDirection = 0;
    float ElapseIntervalRotate = 0;
    float TimeIntervalRotate = 0;

    void SetLeader(engine::Transform* _leader);
    void calldie();

    void OnEnable() override;
    void Update() override;
    void OnBecameInvisible() override;
};

// Starts a line of bonus followers that, once on screen, steer round a half circle.
class FishSwimBonus4 : public engine::Component {
public:
    engine::Ref<Swim> _swim;
    FishTransformList _fish;
    int32_t countFish = 1;
    engine::Ref<engine::GameObject> _FishPre;  // the follower template (FishFollowBonusControl)
    float Distan = 0.5f;

    // `index` sets the speed (and so the arc's radius); `direction` 0 ends heading down, else up.
    void StartBonus4(float index, float direction);
};
