/*
 * A synchronous event with any number of subscribers. connect returns an id that disconnect takes
 * back; the ids start at 1 and grow with each connection. emit copies the subscriber list under
 * the lock and calls the copies after releasing it, so a subscriber may connect or disconnect,
 * even itself, without deadlock.
 */
#pragma once
// A plain event: subscribers run synchronously, in subscription order, on the
// thread that raises it.
#include <cstddef>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace ef {

template <class... Args>
class Signal {
public:
    using Slot = std::function<void(const Args&...)>;

    std::size_t connect(Slot slot) {
        std::lock_guard lock(mutex_);
        slots_.emplace_back(++lastId_, std::move(slot));
        return lastId_;
    }

    void disconnect(std::size_t id) {
        std::lock_guard lock(mutex_);
        std::erase_if(slots_, [id](const auto& entry) { return entry.first == id; });
    }

    void emit(const Args&... args) const {
        std::vector<std::pair<std::size_t, Slot>> copy;
        {
            std::lock_guard lock(mutex_);
            copy = slots_;
        }
        // A subscriber removed while this loop runs is still called this once, because it is still
        // in the copy.
        for (const auto& [id, slot] : copy) slot(args...);
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<std::size_t, Slot>> slots_;
    std::size_t lastId_ = 0;
};

}  // namespace ef
