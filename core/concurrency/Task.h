#pragma once

// Coroutine tasks. A Task<T> is lazy: it starts when it is awaited (or handed to start_here or spawn_on) and
// hands control back to its awaiter when it finishes, without a thread of its own. Work that
// waits (a request, a timer, a blocking call on a pool) suspends the task and resumes it later
// on an executor, so a waiting task holds no thread.
//
// Coroutines here take their parameters by value: a reference parameter would point into the
// caller's frame, which may be gone by the time the task resumes.
//
// A lambda that owns something (a capture with a destructor) is named before it is awaited,
// never written inside the co_await expression: GCC 12 destroys such a temporary twice.

#include "core/concurrency/Executor.h"

#include <coroutine>
#include <exception>
#include <future>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace bkf {

template <class T = void>
class Task;

namespace detail {

struct TaskPromiseBase {
    std::coroutine_handle<> continuation;
    std::exception_ptr exception;

    std::suspend_always initial_suspend() noexcept { return {}; }

    // Finishing hands control straight to the awaiter (symmetric transfer), so chains of
    // tasks do not grow the stack.
    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        template <class Promise>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> self) noexcept
        {
            if (auto next = self.promise().continuation)
                return next;
            return std::noop_coroutine();
        }
        void await_resume() noexcept { }
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    void unhandled_exception() noexcept { exception = std::current_exception(); }
};

template <class T>
struct TaskPromise : TaskPromiseBase {
    std::optional<T> value;

    Task<T> get_return_object() noexcept;
    template <class U>
        requires std::is_convertible_v<U&&, T>
    void return_value(U&& v)
    {
        value.emplace(std::forward<U>(v));
    }
    T take()
    {
        if (exception)
            std::rethrow_exception(exception);
        return std::move(*value);
    }
};

template <>
struct TaskPromise<void> : TaskPromiseBase {
    Task<void> get_return_object() noexcept;
    void return_void() noexcept { }
    void take()
    {
        if (exception)
            std::rethrow_exception(exception);
    }
};

}  // namespace detail

template <class T>
class [[nodiscard]] Task {
public:
    using promise_type = detail::TaskPromise<T>;
    using value_type = T;

    Task(Task&& other) noexcept
        : m_handle(std::exchange(other.m_handle, {}))
    {
    }
    Task& operator=(Task&& other) noexcept
    {
        if (this != &other) {
            if (m_handle)
                m_handle.destroy();
            m_handle = std::exchange(other.m_handle, {});
        }
        return *this;
    }
    Task(Task const&) = delete;
    Task& operator=(Task const&) = delete;
    ~Task()
    {
        if (m_handle)
            m_handle.destroy();
    }

    bool await_ready() const noexcept { return false; }
    std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiting) noexcept
    {
        m_handle.promise().continuation = awaiting;
        return m_handle;
    }
    T await_resume() { return m_handle.promise().take(); }

private:
    friend promise_type;
    explicit Task(std::coroutine_handle<promise_type> handle)
        : m_handle(handle)
    {
    }

    std::coroutine_handle<promise_type> m_handle;
};

namespace detail {

template <class T>
Task<T> TaskPromise<T>::get_return_object() noexcept
{
    return Task<T>(std::coroutine_handle<TaskPromise<T>>::from_promise(*this));
}

inline Task<void> TaskPromise<void>::get_return_object() noexcept
{
    return Task<void>(std::coroutine_handle<TaskPromise<void>>::from_promise(*this));
}

// A coroutine that nobody awaits: it starts at once and frees itself when it ends.
struct Detached {
    struct promise_type {
        Detached get_return_object() noexcept { return {}; }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() noexcept { }
        void unhandled_exception() noexcept { std::terminate(); }
    };
};

template <class T, class Done>
Detached run_detached(Task<T> task, Done done)
{
    // A failure of the task reaches `done` as the exception of a rethrowing callable.
    std::exception_ptr failure;
    if constexpr (std::is_void_v<T>) {
        try {
            co_await std::move(task);
        } catch (...) {
            failure = std::current_exception();
        }
        done(failure);
    } else {
        std::optional<T> value;
        try {
            value.emplace(co_await std::move(task));
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            done(std::optional<T>(), failure);
        else
            done(std::move(value), failure);
    }
}

}  // namespace detail

// Starts `task` on the calling thread; it runs until its first wait, and `done` is called where
// it finishes, with the value (empty when the task failed) and the failure, if any.
template <class T, class Done>
void start_here(Task<T> task, Done done)
{
    detail::run_detached(std::move(task), std::move(done));
}

// The same, started on `executor` (a pool's thread), never on the calling thread.
template <class T, class Done>
void spawn_on(Executor& executor, Task<T> task, Done done)
{
    executor.post([task = std::move(task), done = std::move(done)]() mutable { start_here(std::move(task), std::move(done)); });
}

// Runs a task to its end and returns its value, blocking the calling thread. Only for callers
// whose thread nothing else needs: tests, tools and the headless entry.
template <class T>
T wait_for(Task<T> task)
{
    // Shared, so the finishing thread never touches a promise the waiter has already left.
    auto promise = std::make_shared<std::promise<T>>();
    auto future = promise->get_future();
    if constexpr (std::is_void_v<T>) {
        start_here(std::move(task), [promise](std::exception_ptr failure) {
            if (failure)
                promise->set_exception(failure);
            else
                promise->set_value();
        });
    } else {
        start_here(std::move(task), [promise](std::optional<T> value, std::exception_ptr failure) {
            if (failure)
                promise->set_exception(failure);
            else
                promise->set_value(std::move(*value));
        });
    }
    return future.get();
}

}  // namespace bkf
