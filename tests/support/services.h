#pragma once
// The game's services in the current context (the harness's), as main has them: the content
// registers with them, then they start in the world before the first scene loads.
#include "payment/services.h"

namespace testsupport {

// Register(content::RegisterMenus), Register(content::RegisterAll).
template <class Fn>
payment::Services& Register(Fn&& registerContent) {
    payment::Services& s = payment::Services::Current();
    registerContent(s);
    s.Start();
    return s;
}

}  // namespace testsupport
