#pragma once

#include "app/commands/CommandTable.h"
#include "core/json/Record.h"

#include <functional>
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
class CommandDispatcher {
public:
    explicit CommandDispatcher(AppState& state)
        : m_state(state)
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
    AppState& m_state;
};

}  // namespace bkf
