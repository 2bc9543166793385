#pragma once
// The pay center's replay memory: every "nonce|timestamp" seen, until its timestamp has left
// the window. Keys expire in the order they came (a queue beside the set), so a request costs
// the same however many are held.
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_set>
#include <utility>

namespace sandbox {

class ReplayCache {
public:
    // At most `cap` keys: bounded memory over replay memory, so a flood forgets its oldest.
    explicit ReplayCache(std::size_t cap = 200000) : cap_(cap) {}

    // True the first time `key` is seen; it is then remembered until `expiry` has passed.
    bool Insert(std::string key, long long now, long long expiry) {
        std::lock_guard lock(mutex_);
        // Front first: a clock set back leaves later expiries in front, which then only wait
        // longer; nothing leaves before its time but by the cap.
        while (!queue_.empty() && (queue_.front().first < now || keys_.size() >= cap_)) {
            keys_.erase(queue_.front().second);
            queue_.pop_front();
        }
        if (!keys_.insert(key).second) return false;
        queue_.emplace_back(expiry, std::move(key));
        return true;
    }

    std::size_t size() {
        std::lock_guard lock(mutex_);
        return keys_.size();
    }

private:
    std::size_t cap_;
    std::mutex mutex_;
    std::unordered_set<std::string> keys_;
    std::deque<std::pair<long long, std::string>> queue_;
};

}  // namespace sandbox
