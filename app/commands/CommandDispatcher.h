#pragma once

#include "app/commands/CommandTable.h"
#include "core/json/Record.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace bkf {

// The answer to one invocation, encoded once in the page channel's form:
// {"status":"ok"|"error"|"rejected","value":VALUE}, VALUE being the result, the envelope or
// the rejection text as a JSON string.
struct CommandReply {
    enum class Status { Ok, Error, Rejected };
    Status status = Status::Ok;
    std::string message;

    // VALUE alone, as a command line prints it.
    std::string_view value() const;
};

using ReplyFunction = std::move_only_function<void(CommandReply)>;

// The answer that rejects an invocation (or a message) with `text`.
CommandReply rejection_reply(std::string_view text);

// Dispatch of the command table: name lookup, argument decoding and execution. Commands that
// run on the caller start on the calling thread; the others start on the task pool and go on
// there after each wait. Every invocation is answered exactly once.
//
// At most `max_in_flight` invocations are in flight at once; one beyond that is answered at
// once with the error "overloaded". That bound is what bounds the task pool's queue and the
// main thread's queue of answers: every job there belongs to an invocation in flight (or to the
// few services of the launcher's own, each with one job at a time).
class CommandDispatcher {
public:
    static constexpr std::size_t kMaxInFlight = 1024;

    explicit CommandDispatcher(AppState& state, std::size_t max_in_flight = kMaxInFlight)
        : m_state(state)
        , m_max_in_flight(max_in_flight)
    {
    }

    // The arguments as the message's one parse left them: they are decoded before this
    // returns, so the parse may be reused afterwards. Rejections and commands that do not wait
    // answer before this returns; the rest answer from a worker thread (the window shell moves
    // that answer to its main thread).
    void dispatch(std::string_view name, json::Element arguments, ReplyFunction reply);
    // The arguments as JSON text (a command line, a notification's button), parsed here.
    void dispatch_text(std::string_view name, std::string_view arguments_json, ReplyFunction reply);
    // For callers whose thread nothing else needs: the command line, tests and benchmarks.
    CommandReply dispatch_and_wait(std::string_view name, std::string_view arguments_json);

private:
    // Counts the invocation in flight until `reply` is called (and wraps it to say so), or
    // refuses it at once through `reply` and says false.
    bool admit(ReplyFunction& reply);

    AppState& m_state;
    std::size_t m_max_in_flight;
    // Shared with the replies, which may be called after the dispatcher has gone.
    std::shared_ptr<std::atomic<std::size_t>> m_in_flight = std::make_shared<std::atomic<std::size_t>>(0);
};

}  // namespace bkf
