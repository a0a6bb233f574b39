#pragma once

#include "app/commands/CommandArgs.h"
#include "app/commands/CommandError.h"
#include "core/concurrency/Task.h"

#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace bkf {

struct AppState;

// A command's success (its JSON result) or its envelope.
using CommandOutcome = std::expected<std::string, CommandError>;

enum class Exec { Direct, Task };

// The work of one invocation, its arguments already decoded. Direct commands start on the
// calling thread, in the order they are called, and most finish there; the state commands queue
// their change there and save it on the blocking pool. Task commands start on the task pool.
// Either may wait for requests, timers and blocking work without holding a thread.
using PreparedCommand = std::function<Task<CommandOutcome>(AppState&)>;

// A task that is already finished with `outcome`.
Task<CommandOutcome> finished(CommandOutcome outcome);

struct CommandSpec {
    std::string_view name;
    Exec exec;
    std::function<std::expected<PreparedCommand, Rejection>(CommandArgs const&)> prepare;
    // The argument's key when the command takes exactly one: argument text that does not
    // parse at all is still a rejection of that key.
    std::string_view only_key = {};
};

// Every command the page may call: the twenty of the interface and the launcher's own.
std::span<CommandSpec const> command_table();

struct CommandReply {
    enum class Status { Ok, Error, Rejected };
    Status status = Status::Ok;
    // Ok: the result JSON; Error: the envelope JSON; Rejected: the rejection text as a JSON string.
    std::string json;
};

// Dispatch: name lookup, argument decoding and execution. Direct commands start on the calling
// thread; task commands start on the task pool and go on there after each wait. Every
// invocation is answered exactly once.
class CommandBridge {
public:
    explicit CommandBridge(AppState& state)
        : m_state(state)
    {
    }

    // Rejections and direct commands that do not wait answer before this returns; the rest
    // answer from a worker thread (the window shell moves that answer to its main thread).
    void invoke(std::string_view name, std::string_view args_json, std::function<void(CommandReply)> reply);
    CommandReply invoke_and_wait(std::string_view name, std::string_view args_json);

private:
    AppState& m_state;
};

}  // namespace bkf
