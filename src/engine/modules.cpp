#include "engine/phases.h"

namespace engine::detail {
void InputReset();
void TweenReset();
void PhysicsReset();
void HttpReset();
void UiInputReset();
void FocusReset();

void ResetModules() {
    InputReset();
    TweenReset();
    PhysicsReset();
    HttpReset();
    UiInputReset();
    FocusReset();
}
}  // namespace engine::detail
