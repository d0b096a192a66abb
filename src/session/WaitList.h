#pragma once

#include <coroutine>
#include <utility>
#include <vector>

namespace quorvane {

// Coroutines on the main thread waiting for something another coroutine or a callback will
// announce. wakeAll() resumes them directly, in the order they began to wait, so that a shared
// outcome reaches every waiter before anything else runs (QCoro's signal awaiting resumes through
// a queued connection, which would let other work slip in between).
class WaitList {
public:
    WaitList() = default;
    WaitList(const WaitList&) = delete;
    WaitList& operator=(const WaitList&) = delete;

    struct Awaiter {
        WaitList* list;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) { list->m_waiters.push_back(handle); }
        void await_resume() const noexcept {}
    };

    // Always suspends: check the awaited condition before waiting, and again after waking.
    Awaiter wait() { return Awaiter{this}; }

    void wakeAll()
    {
        std::vector<std::coroutine_handle<>> waiters = std::exchange(m_waiters, {});
        for (std::coroutine_handle<> handle : waiters)
            handle.resume();
    }

    bool hasWaiters() const { return !m_waiters.empty(); }

private:
    std::vector<std::coroutine_handle<>> m_waiters;
};

} // namespace quorvane
