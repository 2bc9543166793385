/*
 * Builds groups of fish from templates and steers them through their transforms and Swim
 * components. A leader's start call fills _fish; chain followers then listen to the leader's
 * EventRotate and repeat its turns after a delay, while flock members work out a new heading from
 * the leader in Update. Members report leaving through destroyOnList, and a group leader destroys
 * its own object once its list is empty or holds nothing alive. FishSwimBonus4 instead gives its
 * followers a turning component and destroys itself straight away.
 */
#include "playfield/formations.h"

#include <algorithm>
#include <cmath>

#include "engine/log.h"
#include "engine/random.h"
#include "engine/time.h"
#include "engine/world.h"
#include "playfield/fish_control.h"
#include "playfield/swim.h"

using namespace engine;

namespace {
// Weighed against the push of 96: a push at right angles to the leader's heading swings a member
// by about 14 degrees (atan of 96/384).
constexpr float kFlockLeaderWeight = 384;
constexpr float kFlockPushLength = 96;
constexpr float kFlockSpread = 0.8f;  // members start within this radius of the leader
constexpr float kFlockPauseMin = 0.1f, kFlockPauseMax = 2.5f;
constexpr float kArcRotateSpeed = 38;

bool ListHasAlive(const FishTransformList& list) {
    return std::any_of(list.begin(), list.end(), [](const Ref<Transform>& t) { return t.alive(); });
}

// Followers subscribe when enabled; a fish enabled twice must not turn or die twice.
template <class C>
void SubscribeDeath(FishControl* fc, C* self) {
    if (fc && !fc->_callDie.Contains(self, &C::calldie)) fc->_callDie.Add(self, &C::calldie);
}

// A follower made from a template lands in front of its leader, which then places it.
GameObject* MakeFollower(const Component* leader, const Ref<GameObject>& templ, const char* what) {
    GameObject* t = templ.get();
    if (!t) {
        Log::Error(std::string(what) + " on \"" + leader->gameObject()->name + "\" has no follower template");
        return nullptr;
    }
    return Instantiate(t);
}
}  // namespace

void FishSignFreeControl::OnEnable() {
    _fishControl = GetComponent<FishControl>();
    // A guide without the tag turns freely but has no death to listen to.
    if (CompareTag("fish")) SubscribeDeath(_fishControl.get(), this);
    _swim = GetComponent<Swim>();
    TimeRotate = RotateInterval + Random::Range(-RotateIntervalRndRange, RotateIntervalRndRange);
}

void FishSignFreeControl::Update() {
    // With the default 5 s interval and range of 1, a turn falls due after 4 to 6 s. The frame
    // that turns adds no time to the new wait.
    if (ElapseRotate > TimeRotate) {
        if (Swim* s = _swim.get()) s->Rotate(Random::Range(-RotateAngleRndRange, RotateAngleRndRange));
        ElapseRotate = 0;
        TimeRotate = RotateInterval + Random::Range(-RotateIntervalRndRange, RotateIntervalRndRange);
    } else {
        ElapseRotate += Time::deltaTime();
    }
}

void FishSignFreeControl::calldie() { setEnabled(false); }

void FishGroupLeader::destroyOnList(Transform* _trs) {
    // One fish may report several times, as when it is disabled and then destroyed; later reports
    // find nothing to erase. The empty test runs even then, so a report to a leader with an empty
    // list also ends it.
    auto it = std::find(_fish.begin(), _fish.end(), _trs);
    if (it != _fish.end()) _fish.erase(it);
    if (_fish.empty()) Destroy(gameObject());
}

void FishGroupLeader::Update() {
    // Before its start call a leader has an empty list too; without groupMade_ it would be
    // destroyed before making its group.
    if (groupMade_ && !ListHasAlive(_fish)) Destroy(gameObject());
}

namespace {
// Lays a chain out behind its leader: the first follower on the leader itself, the others
// trailing at `distan` spacing along its heading.
template <class Follower>
void MakeChain(Component* leader, Swim* leaderSwim, const Ref<GameObject>& templ, int count, float distan,
               FishTransformList& out, const char* what) {
    Transform* lt = leader->transform();
    for (int k = 0; k < count; ++k) {
        GameObject* f = MakeFollower(leader, templ, what);
        if (!f) return;
        Transform* ft = f->transform();
        // With distan 0.5 the followers sit 0, 0.5, 1.0 and so on behind the leader. The position
        // must be set before SetTarget, which measures the gap from it.
        ft->setPosition(lt->position() - lt->right() * (distan * float(k)));
        ft->setRight(lt->right());
        if (auto* fol = f->GetComponent<Follower>()) fol->SetTarget(lt, distan);
        // Equal speeds keep the gap constant, and _Rotate relies on that when it turns distance
        // into waiting time.
        if (Swim* s = f->GetComponent<Swim>(); s && leaderSwim) s->Speed = leaderSwim->Speed;
        out.emplace_back(ft);
    }
}
}  // namespace

void FishFollowLeaderControl::FollowStart() {
    _swim = GetComponent<Swim>();
    _fish.clear();
    // Set before the count and the template are tested, so a leader that ends up with no followers
    // is removed by its next Update.
    groupMade_ = true;
    countFish = Random::Range(minCount, maxCount);
    if (countFish <= 0) return;
    MakeChain<FishFollowControl>(this, _swim.get(), _FishPre, countFish, Distan, _fish, "FishFollowLeaderControl");
}

void FishFollowLeaderBonusControl::FollowStart() {
    _swim = GetComponent<Swim>();
    _fish.clear();
    groupMade_ = true;
    if (countFish <= 0) return;
    MakeChain<FishFollowBonusControl>(this, _swim.get(), _FishPre, countFish, Distan, _fish,
                                      "FishFollowLeaderBonusControl");
}

void FishFlockLeaderControl::FlockStart() {
    _fish.clear();
    groupMade_ = true;
    countFish = Random::Range(minCount, maxCount);
    if (countFish <= 0) return;
    Transform* lt = transform();
    for (int k = 0; k < countFish; ++k) {
        GameObject* m = MakeFollower(this, _FishPre, "FishFlockLeaderControl");
        if (!m) return;
        // Members keep their template's heading until their first frame.
        m->transform()->setRotationZ(_FishPre->transform()->rotationZ());
        if (auto* member = m->GetComponent<FishFlockControl>()) member->SetLeader(lt);
        _fish.emplace_back(m->transform());
        Vec2 off = Random::insideUnitCircle() * kFlockSpread;
        Vec3 p = lt->position();
        m->transform()->setPosition({p.x + off.x, p.y + off.y, 0});
    }
}

// Moves the follower to the origin, facing right, and forgets the leader's Swim. It must therefore
// run before the follower is placed and SetTarget is called, or both are undone.
template <class Leader>
void FishFollowerBase<Leader>::OnEnable() {
    _swim = GetComponent<Swim>();
    _swimLeader = nullptr;
    transform()->setPosition({0, 0, 0});
    transform()->setRight(Vec3::right());
    _fishControl = GetComponent<FishControl>();
    SubscribeDeath(_fishControl.get(), this);
}

template <class Leader>
void FishFollowerBase<Leader>::SetTarget(Transform* leader, float /*distan*/) {
    if (!leader) return;
    // Must come before _swimLeader is overwritten, since the old leader is found through it.
    unsubscribe();  // a follower follows one leader
    Swim* ls = leader->GetComponent<Swim>();
    _swimLeader = ls;
    // Null when the leader lacks this component, as with a FishSwimBonus4 starter; the reports to
    // the leader are then skipped.
    _fol = leader->GetComponent<Leader>();
    DistanceToLeader = Vec3::Distance(transform()->position(), leader->position());
    if (ls) ls->EventRotate.Add(this, &FishFollowerBase::Handlel_TargetFishRotateStasrt);
}

template <class Leader>
void FishFollowerBase<Leader>::Handlel_TargetFishRotateStasrt(float angle) {
    // Each turn gets its own routine, so a follower far back can have several turns waiting at
    // once.
    StartCoroutine(_Rotate(angle));
}

template <class Leader>
Routine FishFollowerBase<Leader>::_Rotate(float angle) {
    Swim* own = _swim.get();
    if (!own) co_return;
    // A gap of 1.5 at speed 3 waits 0.5 s. The first follower of a chain has gap 0 and turns at
    // once; if its speed is 0 as well, the result is NaN, the loop test fails and it still turns
    // at once.
    float wait = DistanceToLeader / own->Speed;
    // Standing still it never reaches the point of the turn; waiting for ever would only keep
    // this routine alive.
    if (!(own->Speed > 0) && DistanceToLeader > 0) co_return;
    float elapsed = 0;
    while (elapsed < wait) {
        elapsed += Time::deltaTime();
        co_await NextFrame{};
    }
    // Fetched again because the Swim may have gone during the frames waited; the pointer taken at
    // the top must not be used after a co_await.
    if (Swim* s = _swim.get()) s->Rotate(angle);
}

template <class Leader>
void FishFollowerBase<Leader>::unsubscribe() {
    if (Swim* ls = _swimLeader.get()) ls->EventRotate.Remove(this, &FishFollowerBase::Handlel_TargetFishRotateStasrt);
}

template <class Leader>
void FishFollowerBase<Leader>::calldie() {
    setEnabled(false);
    unsubscribe();
}

template <class Leader>
void FishFollowerBase<Leader>::OnBecameInvisible() {
    unsubscribe();
    if (Leader* l = _fol.get()) l->destroyOnList(transform());
}

template <class Leader>
void FishFollowerBase<Leader>::OnDisable() {
    unsubscribe();
    if (reportsWhenDisabled())
        if (Leader* l = _fol.get()) l->destroyOnList(transform());
}

template <class Leader>
void FishFollowerBase<Leader>::OnDestroy() {
    unsubscribe();
    if (reportsWhenDisabled())
        if (Leader* l = _fol.get()) l->destroyOnList(transform());
}

// The member bodies are visible only in this file, so a follower for another leader type needs its
// own instantiation here or it will not link.
template class FishFollowerBase<FishFollowLeaderControl>;
template class FishFollowerBase<FishFollowLeaderBonusControl>;

void FishFlockControl::OnEnable() {
    _swim = GetComponent<Swim>();
    _fishControl = GetComponent<FishControl>();
    _tr = transform();
    SubscribeDeath(_fishControl.get(), this);
    IsRotating = true;
    TimeRotate = 1;
    SpeedRotate = 180;
    float a = Random::Range(0.0f, 360.0f) * kDeg2Rad;
    RndForceRotate = Vec3(std::cos(a), std::sin(a), 0) * kFlockPushLength;
    TimeIntervalRotate = Random::Range(kFlockPauseMin, kFlockPauseMax);
    // The integer range excludes 2, so this is an even choice between the two directions.
    RotateSpdWithDirection = Random::Range(0, 2) == 0 ? -SpeedRotate : SpeedRotate;
}

void FishFlockControl::SetLeader(Transform* _leader) {
    _trLeader = _leader;
    _swimLeader = _leader ? _leader->GetComponent<Swim>() : nullptr;
    _fol = _leader ? _leader->GetComponent<FishFlockLeaderControl>() : nullptr;
    float leaderRadius = _swimLeader ? _swimLeader->BoundCircleRadius : 0;
    float ownRadius = _swim ? _swim->BoundCircleRadius : 0;
    // Summed once, here: with radii 2 and 1 the default 50 gives 53. The member's own radius
    // counts only if OnEnable has already found its Swim.
    CohesionDistance = DistanceToLeader + leaderRadius + ownRadius;
}

void FishFlockControl::Update() {
    Transform* leader = _trLeader.get();
    Transform* tr = _tr.get();
    if (!leader || !tr) return;  // swims straight on with its last heading
    float dt = Time::deltaTime();
    Vec3 d = leader->position() - tr->position();
    d.z = 0;
    DirectionToLeader = d;
    // The pull grows with the square of the distance.
    float pull = CohesionDistance > 0 ? d.length() / CohesionDistance : 0;
    // With CohesionDistance 50, a member 50 units away is pulled with weight 50, one 100 units
    // away with 200. The random push is the one left by the previous frame.
    Vec3 heading = leader->right() * kFlockLeaderWeight + d * pull + DirectionRndForce;
    tr->setRight(heading);
    if (IsRotating) {
        AngleActiveRotate += RotateSpdWithDirection * dt;
        float a = AngleActiveRotate * kDeg2Rad, c = std::cos(a), s = std::sin(a);
        // Turns the fixed starting vector by the total angle instead of turning the last result,
        // so the push keeps its length and rounding errors do not build up in it.
        DirectionRndForce = {RndForceRotate.x * c - RndForceRotate.y * s, RndForceRotate.x * s + RndForceRotate.y * c, 0};
        ElapseRotate += dt;
        if (ElapseRotate > TimeRotate) {
            IsRotating = false;
            ElapseRotate = 0;
        }
    } else {
        // During the pause DirectionRndForce keeps its last value, so the push goes on in a fixed
        // direction. The angle is kept too, and the next rotation resumes from there.
        ElapseIntervalRotate += dt;
        if (ElapseIntervalRotate > TimeIntervalRotate) {
            IsRotating = true;
            TimeIntervalRotate = Random::Range(kFlockPauseMin, kFlockPauseMax);
            RotateSpdWithDirection = Random::Range(0, 2) == 0 ? -SpeedRotate : SpeedRotate;
            ElapseIntervalRotate = 0;
        }
    }
}

void FishFlockControl::calldie() { setEnabled(false); }

void FishFlockControl::OnBecameInvisible() {
    if (FishFlockLeaderControl* l = _fol.get()) l->destroyOnList(transform());
}

void FishSwimBonus4::StartBonus4(float index, float direction) {
    _swim = GetComponent<Swim>();
    Swim* own = _swim.get();
    if (own) {
        // Index 5 gives a speed of pi, about 3.14; the followers copy it below so that the line
        // keeps its spacing.
        own->Speed = index * kPi / 5;
        own->RotateSpeed = kArcRotateSpeed;
    }
    _fish.clear();
    float a = direction == 0 ? 270.0f : 90.0f;
    Transform* st = transform();
    for (int k = 0; k < countFish; ++k) {
        GameObject* f = MakeFollower(this, _FishPre, "FishSwimBonus4");
        // Leaves the loop rather than the method, so the starter is still destroyed below.
        if (!f) break;
        Transform* ft = f->transform();
        ft->setPosition(st->position() - st->right() * (Distan * float(k)));
        ft->setRight(st->right());
        // The starter has no chain-leader component: the follower reports to no one.
        if (auto* fol = f->GetComponent<FishFollowBonusControl>()) fol->SetTarget(st, Distan);
        if (Swim* s = f->GetComponent<Swim>()) {
            if (own) s->Speed = own->Speed;
            s->RotateSpeed = kArcRotateSpeed;
        }
        f->AddComponent<SwinRotationBonus>()->a = a;
        _fish.emplace_back(ft);
    }
    // It never turns, so the followers' copied turns never fire; they steer by the added
    // component alone.
    Destroy(gameObject());
}
