#pragma once
// A multicast event of (object, member) subscribers. Subscribers are added at the end,
// removed by equality (the last equal entry), and called in order over a snapshot, so a
// handler may add or remove subscribers; a subscriber whose object is gone is skipped.
#include <cstring>
#include <vector>

#include "engine/object.h"

namespace engine {

template <class... Args>
class Event {
public:
    template <class C>
    void Add(C* obj, void (C::*method)(Args...)) {
        subs_.push_back(make(obj, method));
    }
    template <class C>
    void Remove(C* obj, void (C::*method)(Args...)) {
        Sub key = make(obj, method);
        for (auto it = subs_.rbegin(); it != subs_.rend(); ++it)
            if (*it == key) {
                subs_.erase(std::next(it).base());
                return;
            }
    }
    template <class C>
    bool Contains(C* obj, void (C::*method)(Args...)) const {
        Sub key = make(obj, method);
        for (auto& s : subs_)
            if (s == key) return true;
        return false;
    }
    void Invoke(Args... args) const {
        if (subs_.empty()) return;
        std::vector<Sub> snapshot = subs_;
        for (const Sub& s : snapshot)
            if (Object* o = detail::Resolve(s.owner)) s.thunk(o, s, args...);
    }
    void operator()(Args... args) const { Invoke(args...); }
    bool empty() const { return subs_.empty(); }
    size_t count() const { return subs_.size(); }
    void Clear() { subs_.clear(); }

private:
    struct Sub {
        ObjectId owner;
        alignas(void*) unsigned char bytes[2 * sizeof(void*)] = {};
        void (*thunk)(Object*, const Sub&, Args...) = nullptr;
        bool operator==(const Sub& o) const {
            return owner == o.owner && thunk == o.thunk && std::memcmp(bytes, o.bytes, sizeof(bytes)) == 0;
        }
    };
    template <class C>
    static Sub make(C* obj, void (C::*method)(Args...)) {
        static_assert(sizeof(method) <= sizeof(Sub::bytes));
        Sub s;
        s.owner = obj ? obj->id() : ObjectId{};
        std::memcpy(s.bytes, &method, sizeof(method));
        s.thunk = [](Object* o, const Sub& self, Args... a) {
            void (C::*m)(Args...);
            std::memcpy(&m, self.bytes, sizeof(m));
            (static_cast<C*>(o)->*m)(a...);
        };
        return s;
    }
    std::vector<Sub> subs_;
};

}  // namespace engine
