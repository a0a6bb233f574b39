#include "app/commands/CommandBridge.h"

#include "app/commands/AppState.h"
#include "core/json/JsonWriter.h"

#include <future>
#include <memory>

namespace bkf {

namespace {

// The one place where anything a command throws becomes a well-formed answer, so that the
// page's promise always settles.
CommandReply run_guarded(PreparedCommand const& command, AppState& state) noexcept
{
    try {
        CommandOutcome outcome = command(state);
        if (outcome)
            return {CommandReply::Status::Ok, std::move(*outcome)};
        return {CommandReply::Status::Error, outcome.error().to_json()};
    } catch (std::exception const& e) {
        log_command_failure("unknown", e.what());
    } catch (...) {
        log_command_failure("unknown", "unexpected failure");
    }
    return {CommandReply::Status::Error, CommandError::make("unknown", "The launcher hit an unexpected error.").to_json()};
}

CommandReply rejected(std::string const& text) { return {CommandReply::Status::Rejected, json::to_json_string(text)}; }

}  // namespace

void CommandBridge::invoke(std::string_view name, std::string_view args_json, std::function<void(CommandReply)> reply)
{
    CommandSpec const* spec = nullptr;
    for (auto const& candidate : command_table())
        if (candidate.name == name)
            spec = &candidate;
    if (!spec) {
        reply(rejected("Command " + std::string(name) + " not found"));
        return;
    }

    std::expected<PreparedCommand, Rejection> prepared = std::unexpected(Rejection{});
    {
        auto const element = json::parse(args_json.empty() ? std::string_view("{}") : args_json);
        if (!element) {
            reply(rejected("invalid args for command `" + std::string(name) + "`: " + element.error().message));
            return;
        }
        // Arguments are decoded here, on the delivering thread: the parsed document belongs
        // to this thread's parser.
        prepared = spec->prepare(CommandArgs(spec->name, *element));
    }
    if (!prepared) {
        reply(rejected(prepared.error().text));
        return;
    }
    if (spec->exec == Exec::Direct) {
        reply(run_guarded(*prepared, m_state));
        return;
    }
    m_state.tasks.post([this, command = std::move(*prepared), reply = std::move(reply)] {
        reply(run_guarded(command, m_state));
    });
}

CommandReply CommandBridge::invoke_and_wait(std::string_view name, std::string_view args_json)
{
    auto promise = std::make_shared<std::promise<CommandReply>>();
    auto future = promise->get_future();
    invoke(name, args_json, [promise](CommandReply reply) { promise->set_value(std::move(reply)); });
    return future.get();
}

}  // namespace bkf
