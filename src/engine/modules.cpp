#include "engine/phases.h"

namespace engine::detail {
void InputReset();
void TweenReset();
void PhysicsReset();

void ResetModules() {
    InputReset();
    TweenReset();
    PhysicsReset();
}
}  // namespace engine::detail
