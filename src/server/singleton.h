#pragma once
// A plain (non-scene) singleton created on first use and kept for the whole run.
#include <memory>

namespace NetWork {

template <class T>
class CSingleton {
public:
    static T& Instance() {
        if (!_instance) _instance.reset(new T());
        return *_instance;
    }

protected:
    CSingleton() = default;
    ~CSingleton() = default;
    CSingleton(const CSingleton&) = delete;
    CSingleton& operator=(const CSingleton&) = delete;

private:
    static inline std::unique_ptr<T> _instance;
};

}  // namespace NetWork
