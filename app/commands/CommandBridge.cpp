#include "app/commands/CommandBridge.h"

#include "app/commands/AppState.h"
#include "core/json/JsonWriter.h"
#include "core/text/Utf8.h"

#include <future>
#include <memory>

namespace bkf {

Task<CommandOutcome> finished(CommandOutcome outcome) { co_return outcome; }

namespace {

CommandReply unexpected_failure()
{
    return {CommandReply::Status::Error, CommandError::make("unknown", "The launcher hit an unexpected error.").to_json()};
}

CommandReply reply_of(CommandOutcome&& outcome)
{
    // A list reply is hundreds of kilobytes: it moves, never copied, on its way to the page.
    if (outcome)
        return {CommandReply::Status::Ok, std::move(*outcome)};
    return {CommandReply::Status::Error, outcome.error().to_json()};
}

// The one place where anything a command throws becomes a well-formed answer, so that the
// page's promise always settles.
void run_guarded(PreparedCommand const& command, AppState& state, std::function<void(CommandReply)> reply) noexcept
{
    auto answer = [reply = std::move(reply)](std::optional<CommandOutcome> outcome, std::exception_ptr const& failure) {
        if (!failure) {
            reply(reply_of(std::move(*outcome)));
            return;
        }
        try {
            std::rethrow_exception(failure);
        } catch (std::exception const& e) {
            log_command_failure("unknown", e.what());
        } catch (...) {
            log_command_failure("unknown", "unexpected failure");
        }
        reply(unexpected_failure());
    };
    std::optional<Task<CommandOutcome>> task;
    try {
        task.emplace(command(state));
    } catch (...) {
        answer(std::nullopt, std::current_exception());
        return;
    }
    spawn(std::move(*task), std::move(answer));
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
        // The name is shown as it came, with anything that is not UTF-8 replaced, so the
        // rejection is always valid JSON text.
        reply(rejected("Command " + text::sanitize_utf8(name) + " not found"));
        return;
    }

    std::expected<PreparedCommand, Rejection> prepared = std::unexpected(Rejection{});
    {
        auto const element = json::parse(args_json.empty() ? std::string_view("{}") : args_json);
        if (!element) {
            std::string const key = spec->only_key.empty() ? std::string() : "`" + std::string(spec->only_key) + "` ";
            reply(rejected("invalid args " + key + "for command `" + std::string(name) + "`: " + element.error().message));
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
        run_guarded(*prepared, m_state, std::move(reply));
        return;
    }
    m_state.tasks.post([this, command = std::move(*prepared), reply = std::move(reply)]() mutable {
        run_guarded(command, m_state, std::move(reply));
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
