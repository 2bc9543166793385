#pragma once
// A plain (non-scene) singleton: one per context, created on first use and kept until the
// context ends.
#include <memory>

#include "engine/context.h"

namespace NetWork {

template <class T>
class CSingleton {
public:
    static T& Instance() {
        engine::Context& ctx = engine::Context::current();
        if (T* t = ctx.find<T>()) return *t;
        return ctx.put<T>(std::unique_ptr<T>(new T()));
    }

protected:
    CSingleton() = default;
    ~CSingleton() = default;
    CSingleton(const CSingleton&) = delete;
    CSingleton& operator=(const CSingleton&) = delete;
};

}  // namespace NetWork
