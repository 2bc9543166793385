#include "engine/phases.h"

namespace engine::detail {
void InputReset();
void TweenReset();
void PhysicsReset();
void HttpReset();

void ResetModules() {
    InputReset();
    TweenReset();
    PhysicsReset();
    HttpReset();
}
}  // namespace engine::detail
