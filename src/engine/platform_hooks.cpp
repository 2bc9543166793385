#include "engine/platform_hooks.h"

#include "engine/context.h"

namespace engine {

PlatformHooks& Hooks(Context& ctx) { return ctx.module<PlatformHooks>(detail::Module::Hooks); }
PlatformHooks& Hooks() { return Hooks(Context::current()); }

}  // namespace engine
