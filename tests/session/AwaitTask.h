#pragma once

// Runs a coroutine to its end in a nested event loop and hands back its result or rethrows its
// failure. QCoro::waitFor cannot be used for coroutines that may throw: its helper swallows the
// exception and never leaves the loop.

#include <QEventLoop>
#include <QTimer>

#include <QCoroTask>

#include <exception>
#include <optional>
#include <stdexcept>

namespace quorvane::test {

namespace detail {

template <typename T> struct AwaitState {
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    std::optional<T> value;
};

template <> struct AwaitState<void> {
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
};

// `state` outlives the coroutine: awaitTask() only returns once it is done (or throws on the
// time-out below, after which the coroutine never touches it again... unless it resumes later,
// which a test that timed out no longer cares about).
template <typename T> QCoro::Task<> drive(QCoro::Task<T> task, AwaitState<T>* state)
{
    try {
        if constexpr (std::is_void_v<T>)
            co_await std::move(task);
        else
            state->value.emplace(co_await std::move(task));
    } catch (...) {
        state->error = std::current_exception();
    }
    state->done = true;
    state->loop.quit();
}

} // namespace detail

// A hang fails the test after `timeoutMs` instead of blocking until CTest's time-out.
template <typename T> T awaitTask(QCoro::Task<T>&& task, int timeoutMs = 15000)
{
    auto* state = new detail::AwaitState<T>;
    detail::drive<T>(std::move(task), state);
    if (!state->done) {
        QTimer::singleShot(timeoutMs, &state->loop, [state] { state->loop.exit(1); });
        state->loop.exec();
    }
    if (!state->done)
        throw std::runtime_error("awaitTask: the coroutine did not finish in time"); // state leaks
    std::unique_ptr<detail::AwaitState<T>> owned(state);
    if (owned->error)
        std::rethrow_exception(owned->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*owned->value);
}

} // namespace quorvane::test
