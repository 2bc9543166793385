#pragma once
// Internal: the per-frame steps of the engine modules, called by the world in frame order.
namespace engine::detail {
void InputBeginFrame();
void InputEndFrame();
void UiStep();          // pointer hit-testing and button clicks, before Update
void TweenStep();       // after routines and timed calls
void PhysicsStep();     // step and trigger delivery
void VisibilityStep();  // after LateUpdate
}  // namespace engine::detail
