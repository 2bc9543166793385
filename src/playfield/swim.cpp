/*
 * Moves an object straight along its right axis and eases it through turns that slow as they go.
 * StartRotate announces a turn and fills mCurRotateData; Update then works through that record
 * frame by frame until acpectRotate drops. A second component steers at a constant rate towards a
 * fixed heading once its object has become visible.
 */
#include "playfield/swim.h"

#include <cmath>

#include "engine/time.h"

using namespace engine;

namespace {
constexpr float kStopFraction = 0.95f;
constexpr float kBonusTurnRate = 180.0f / 5.0f;  // degrees per second
}  // namespace

void Swim::OnEnable() { _tr = transform(); }

void Swim::Rotate(float angle) {
    if (!_tr.alive()) _tr = transform();
    StartRotate(angle);
}

void Swim::StartRotate(float angle) {
    acpectRotate = true;
    if (!EventRotate.empty()) EventRotate.Invoke(angle);
    RotateData& d = mCurRotateData;
    d.rotateDir = angle >= 0 ? 1.0f : -1.0f;
    d.angleAbs = std::fabs(angle);
    d.rotatedAngle = 0;
    d.rotateDelta = 0;
    // The easing only creeps towards the full angle, so a 40 degree turn counts as done just past
    // 38.
    d.stopRotateRadian = kStopFraction * d.angleAbs;
    if (!(d.angleAbs > 0)) acpectRotate = false;  // 0 (and NaN) ends at once
}

void Swim::Update() {
    Transform* t = _tr.get();
    if (!t) return;
    float dt = Time::deltaTime();
    // The move uses the heading from before this frame's turn.
    t->setPosition(t->position() + t->right() * (dt * Speed));
    if (!acpectRotate) return;
    RotateData& d = mCurRotateData;
    // At RotateSpeed 90, a 40 degree turn runs at 45 degrees per second once 20 are done.
    d.rotateDelta = RotateSpeed * dt * (1.0f - d.rotatedAngle / d.angleAbs);
    t->Rotate(d.rotateDir * d.rotateDelta);
    d.rotatedAngle += d.rotateDelta;
    if (d.rotatedAngle > d.stopRotateRadian) acpectRotate = false;
}

void SwinRotationBonus::OnBecameVisible() { _check = true; }

void SwinRotationBonus::Update() {
    if (!_check) return;
    Transform* t = transform();
    Vec3 now = t->eulerAngles();  // each angle in [0, 360)
    t->setEulerAngles(Vec3::MoveTowards(now, {0, 0, a}, Time::deltaTime() * kBonusTurnRate));
}
