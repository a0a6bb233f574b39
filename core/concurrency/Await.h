#pragma once

// Bridges between tasks and the rest of the world: awaiting a callback-style operation,
// running blocking work on a pool, and running many tasks with a bound on how many wait at once.

#include "core/concurrency/Executor.h"
#include "core/concurrency/Task.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace bkf {

template <class T>
class Completion;

// What a task waiting on a completion gets when the completion is dropped without being called:
// an operation that lost its callback fails the task instead of leaving it suspended for ever.
struct BrokenPromise : std::logic_error {
    BrokenPromise()
        : std::logic_error("broken promise")
    {
    }
};

namespace detail {

// Where a completion stands against the task that waits on it: the operation may finish while
// it is still being started, before the task has finished suspending.
enum class CompletionState { Starting, Waiting, Done };

template <class T>
struct CompletionSlot {
    Executor* resume_on = nullptr;
    std::coroutine_handle<> handle;
    std::optional<T> value;
    std::exception_ptr failure;
    std::atomic<CompletionState> state{CompletionState::Starting};
};

template <>
struct CompletionSlot<void> {
    Executor* resume_on = nullptr;
    std::coroutine_handle<> handle;
    std::exception_ptr failure;
    std::atomic<CompletionState> state{CompletionState::Starting};
};

}  // namespace detail

// The one-shot callback handed to an operation by completion_of. Calling it (or fail) stores
// the outcome and resumes the waiting task on its executor, never before the operation's start
// has returned. Dropping it uncalled resumes the task with BrokenPromise.
template <class T>
class Completion {
public:
    explicit Completion(detail::CompletionSlot<T>* slot)
        : m_slot(slot)
    {
    }
    Completion(Completion&& other) noexcept
        : m_slot(std::exchange(other.m_slot, nullptr))
    {
    }
    Completion& operator=(Completion&&) = delete;
    ~Completion()
    {
        if (m_slot)
            fail(std::make_exception_ptr(BrokenPromise()));
    }

    template <class U = T>
        requires(!std::is_void_v<U>)
    void operator()(U value)
    {
        m_slot->value.emplace(std::move(value));
        resume();
    }
    void operator()()
        requires std::is_void_v<T>
    {
        resume();
    }
    void fail(std::exception_ptr failure)
    {
        m_slot->failure = std::move(failure);
        resume();
    }

private:
    void resume()
    {
        // The task may run (and free the slot) as soon as it is posted: read what is needed first.
        auto* slot = std::exchange(m_slot, nullptr);
        Executor& executor = *slot->resume_on;
        auto handle = slot->handle;
        // Finished while the operation is still being started: the awaiter resumes the task once
        // the start has returned, so nothing the start does afterwards races the task.
        if (slot->state.exchange(detail::CompletionState::Done, std::memory_order_acq_rel) == detail::CompletionState::Starting)
            return;
        executor.post([handle] { handle.resume(); });
    }

    detail::CompletionSlot<T>* m_slot;
};

template <class T, class Start>
class CompletionAwaiter {
public:
    CompletionAwaiter(Executor& resume_on, Start start)
        : m_start(std::move(start))
    {
        m_slot.resume_on = &resume_on;
    }

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        m_slot.handle = handle;
        // Once the state says Waiting, the operation may finish and the task resume elsewhere
        // and free this awaiter: everything needed afterwards is read first.
        Executor& resume_on = *m_slot.resume_on;
        {
            Start start = std::move(m_start);
            start(Completion<T>(&m_slot));
        }
        if (m_slot.state.exchange(detail::CompletionState::Waiting, std::memory_order_acq_rel) == detail::CompletionState::Done)
            resume_on.post([handle] { handle.resume(); });
    }
    T await_resume()
    {
        if (m_slot.failure)
            std::rethrow_exception(m_slot.failure);
        if constexpr (!std::is_void_v<T>)
            return std::move(*m_slot.value);
    }

private:
    Start m_start;
    detail::CompletionSlot<T> m_slot;
};

// Awaits an operation that reports through a callback: `start` receives a Completion<T> and
// starts the operation; the task resumes on `resume_on` with the value it is given.
template <class T, class Start>
CompletionAwaiter<T, Start> completion_of(Executor& resume_on, Start start)
{
    return CompletionAwaiter<T, Start>(resume_on, std::move(start));
}

// Runs blocking `work` on `pool` and resumes on `resume_on` with its result; an exception of
// the work is rethrown in the task.
template <class F>
auto run_on(Executor& pool, Executor& resume_on, F work)
{
    using R = std::invoke_result_t<F&>;
    return completion_of<R>(resume_on, [&pool, work = std::move(work)](Completion<R> done) mutable {
        pool.post([work = std::move(work), done = std::move(done)]() mutable {
            try {
                if constexpr (std::is_void_v<R>) {
                    work();
                    done();
                } else {
                    done(work());
                }
            } catch (...) {
                done.fail(std::current_exception());
            }
        });
    });
}

// Resumes the task on `executor`: the rest of it runs there. A task already on one of the
// executor's threads goes on at once, with no hand-off.
inline auto resume_on(Executor& executor)
{
    return completion_of<void>(executor.runs_this_thread() ? inline_executor() : executor, [](Completion<void> done) { done(); });
}

namespace detail {

template <class T>
struct Gather {
    std::mutex mutex;
    std::vector<Task<T>> tasks;
    std::vector<std::optional<T>> values;
    std::exception_ptr failure;
    std::size_t limit = 1;
    std::size_t next = 0;
    std::size_t running = 0;
    std::size_t left = 0;
    bool pumping = false;
    bool pump_again = false;
    std::optional<Completion<std::vector<T>>> done;

    static void pump(std::shared_ptr<Gather> self)
    {
        std::unique_lock lock(self->mutex);
        if (self->pumping) {
            self->pump_again = true;
            return;
        }
        self->pumping = true;
        // A loop rather than recursion: a task that finishes without waiting reports while it
        // is being started, and thousands of those must not nest.
        for (;;) {
            while (self->running < self->limit && self->next < self->tasks.size()) {
                std::size_t const i = self->next++;
                ++self->running;
                Task<T> task = std::move(self->tasks[i]);
                lock.unlock();
                start_here(std::move(task), [self, i](std::optional<T> value, std::exception_ptr failure) {
                    finished(self, i, std::move(value), failure);
                });
                lock.lock();
            }
            if (!self->pump_again)
                break;
            self->pump_again = false;
        }
        self->pumping = false;
    }

    static void finished(std::shared_ptr<Gather> const& self, std::size_t i, std::optional<T> value, std::exception_ptr failure)
    {
        std::unique_lock lock(self->mutex);
        self->values[i] = std::move(value);
        if (failure && !self->failure)
            self->failure = failure;
        --self->running;
        if (--self->left == 0) {
            auto done = std::move(*self->done);
            self->done.reset();
            auto error = self->failure;
            std::vector<T> out;
            if (!error) {
                out.reserve(self->values.size());
                for (auto& v : self->values)
                    out.push_back(std::move(*v));
            }
            lock.unlock();
            if (error)
                done.fail(error);
            else
                done(std::move(out));
            return;
        }
        lock.unlock();
        pump(self);
    }
};

}  // namespace detail

// Runs the tasks, at most `limit` of them waiting at a time, and returns their values in the
// order of the tasks; the task resumes on `resume_on`. The first failure of a task fails the
// whole after every task has ended.
template <class T>
auto gather(std::vector<Task<T>> tasks, std::size_t limit, Executor& resume_on)
{
    return completion_of<std::vector<T>>(resume_on, [tasks = std::move(tasks), limit](Completion<std::vector<T>> done) mutable {
        if (tasks.empty()) {
            done(std::vector<T>());
            return;
        }
        auto state = std::make_shared<detail::Gather<T>>();
        state->values.resize(tasks.size());
        state->left = tasks.size();
        state->tasks = std::move(tasks);
        state->limit = limit == 0 ? 1 : limit;
        state->done.emplace(std::move(done));
        detail::Gather<T>::pump(std::move(state));
    });
}

}  // namespace bkf
