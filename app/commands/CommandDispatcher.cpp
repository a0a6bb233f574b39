/*
 * Turns a command name and its JSON arguments into one reply. A dispatch first takes a place among
 * the requests in flight, then finds the command's entry, decodes the arguments into a task that
 * has not started, and starts that task on the caller or on the task pool. The entries are built
 * at compile time from kCommandTable, which hides each command's own types behind one function
 * pointer. Results, errors, rejections and exceptions all leave as the same JSON envelope of a
 * status and a value.
 */
#include "app/commands/CommandDispatcher.h"

#include "app/commands/AppState.h"
#include "core/json/JsonWriter.h"
#include "core/text/Utf8.h"

#include <array>
#include <cstddef>
#include <future>
#include <memory>
#include <utility>

namespace bkf {

namespace {

// These heads must match what write_reply writes byte for byte, since value() cuts the envelope
// off by their length alone. A change to the keys, their order or the status words has to be made
// in both places.
constexpr std::string_view kOkHead = R"({"status":"ok","value":)";
constexpr std::string_view kErrorHead = R"({"status":"error","value":)";
constexpr std::string_view kRejectedHead = R"({"status":"rejected","value":)";

// Most replies are small; a command whose result carries large encoded parts says so.
template <class T>
std::size_t reply_size_hint(T const&)
{
    // A plain overload for a result type, such as the one for ServerListPage, wins over this
    // template and is found through the type's namespace.
    return 0;
}

template <class T>
void write_reply(json::JsonWriter& w, std::string_view status, T const& value)
{
    w.begin_object();
    w.key("status");
    w.string(status);
    w.key("value");
    json::encode_value(w, value);
    w.end_object();
}

CommandReply error_reply(CommandError const& error)
{
    json::JsonWriter w;
    write_reply(w, "error", error);
    return {CommandReply::Status::Error, std::move(w).take()};
}

template <class T>
CommandReply reply_of(Answer<T> const& answer)
{
    if (!answer)
        return error_reply(answer.error());
    json::JsonWriter w;
    // The extra 64 bytes leave room for the envelope, which takes 24 around an ok value: 23 for
    // the head and one for the closing brace.
    w.reserve(reply_size_hint(*answer) + 64);
    write_reply(w, "ok", *answer);
    return {CommandReply::Status::Ok, std::move(w).take()};
}

CommandReply unexpected_failure() { return error_reply(CommandError::make("unknown", "The launcher hit an unexpected error.")); }

// An argument of the invocation's object; the last occurrence of a repeated key wins, as when
// the object is read into a map.
bool find_argument(json::Element arguments, std::string_view key, json::Element& out)
{
    simdjson::dom::object object;
    // Arguments that are not an object, such as an array, hold no keys, so a command that needs
    // one reports it missing. A command without arguments never looks and accepts them.
    if (arguments.get(object) != simdjson::SUCCESS)
        return false;
    bool found = false;
    for (auto [k, v] : object) {
        if (k == key) {
            out = v;
            found = true;
        }
    }
    return found;
}

// With a key the text begins "invalid args `id` for command"; with an empty key the quoted part is
// left out and it begins "invalid args for command".
std::string invalid_args(std::string_view key, std::string_view command, std::string_view detail)
{
    std::string text = "invalid args ";
    if (!key.empty()) {
        text += '`';
        text += key;
        text += "` ";
    }
    text += "for command `";
    text += command;
    text += "`: ";
    text += detail;
    return text;
}

// The table's declarations, by position.
constexpr std::size_t kCommandCount = std::tuple_size_v<std::remove_cvref_t<decltype(kCommandTable)>>;

template <std::size_t I>
using DeclarationAt = std::remove_cvref_t<decltype(std::get<I>(kCommandTable))>;

// Moves each decoded value out of the tuple into the matching parameter, so the tuple must not be
// read afterwards.
template <std::size_t I, std::size_t... K>
auto call_command(AppState* state, typename DeclarationAt<I>::Arguments& arguments, std::index_sequence<K...>)
{
    return std::get<I>(kCommandTable).run(state, std::move(std::get<K>(arguments))...);
}

// The arguments are taken by value so that they live in the coroutine's own frame: the task may
// start on another thread after prepare has returned.
template <std::size_t I>
Task<CommandReply> run_command(AppState* state, typename DeclarationAt<I>::Arguments arguments)
{
    using Arguments = typename DeclarationAt<I>::Arguments;
    auto task = call_command<I>(state, arguments, std::make_index_sequence<std::tuple_size_v<Arguments>>{});
    auto const answer = co_await std::move(task);
    co_return reply_of(answer);
}

// The arguments decoded key by key into the function's own types, and the command's task,
// not yet started; or the rejection text.
template <std::size_t I>
std::expected<Task<CommandReply>, std::string> prepare(AppState* state, json::Element arguments)
{
    constexpr auto const& declaration = std::get<I>(kCommandTable);
    typename DeclarationAt<I>::Arguments values;
    std::string rejection;
    auto decode = [&]<std::size_t... K>(std::index_sequence<K...>) {
        // Returning false ends the fold below, so keys are decoded in declared order and the first
        // bad one is the one reported.
        [[maybe_unused]] auto one = [&](std::string_view key, auto& out) {
            json::Element element;
            if (!find_argument(arguments, key, element)) {
                rejection =
                    invalid_args(key, declaration.name,
                                 "command " + std::string(declaration.name) + " missing required key " + std::string(key));
                return false;
            }
            if (auto decoded = json::decode_value(element, out); !decoded) {
                rejection = invalid_args(key, declaration.name, decoded.error().message);
                return false;
            }
            return true;
        };
        (void)(one(declaration.keys[K], std::get<K>(values)) && ...);
    };
    decode(std::make_index_sequence<std::tuple_size_v<decltype(values)>>{});
    // An empty text can stand for success because invalid_args never returns one.
    if (!rejection.empty())
        return std::unexpected(std::move(rejection));
    return run_command<I>(state, std::move(values));
}

struct Entry {
    std::string_view name;
    Runs runs;
    // The argument's key when the command takes exactly one: argument text that does not
    // parse at all is still a rejection of that key.
    std::string_view only_key;
    std::expected<Task<CommandReply>, std::string> (*prepare)(AppState*, json::Element);
};

template <std::size_t... I>
constexpr std::array<Entry, sizeof...(I)> entries(std::index_sequence<I...>)
{
    // The index comes wrapped in a type so that it is still a constant inside the lambda, where it
    // picks the declaration and the instance of prepare.
    auto one = []<std::size_t J>(std::integral_constant<std::size_t, J>) {
        constexpr auto const& declaration = std::get<J>(kCommandTable);
        return Entry{declaration.name, declaration.runs, declaration.keys.size() == 1 ? declaration.keys[0] : std::string_view{},
                     &prepare<J>};
    };
    return {one(std::integral_constant<std::size_t, I>{})...};
}

constexpr auto kEntries = entries(std::make_index_sequence<kCommandCount>{});

Entry const* find_entry(std::string_view name)
{
    for (auto const& entry : kEntries)
        if (entry.name == name)
            return &entry;
    return nullptr;
}

CommandReply not_found(std::string_view name)
{
    // The name is shown as it came, with anything that is not UTF-8 replaced, so the rejection
    // is always valid JSON text.
    return rejection_reply("Command " + text::sanitize_utf8(name) + " not found");
}

// Where anything a command throws becomes a well-formed answer, so the page's promise always
// settles.
auto settle(ReplyFunction reply)
{
    // On failure the answer may be empty, so it is read only once the failure has been ruled out.
    return [reply = std::move(reply)](std::optional<CommandReply> answer, std::exception_ptr const& failure) mutable {
        if (!failure) {
            reply(std::move(*answer));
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
}

// Decoding happens here, on the delivering thread, whichever way the command runs: the element
// points into a parsed document that need not outlive this call, while the task owns its values.
void run(Entry const& entry, AppState& state, json::Element arguments, ReplyFunction reply)
{
    auto task = entry.prepare(&state, arguments);
    if (!task) {
        reply(rejection_reply(task.error()));
        return;
    }
    if (entry.runs == Runs::OnCaller)
        start_here(std::move(*task), settle(std::move(reply)));
    else
        spawn_on(state.tasks, std::move(*task), settle(std::move(reply)));
}

}  // namespace

std::string_view CommandReply::value() const
{
    std::size_t const head = status == Status::Ok ? kOkHead.size()
        : status == Status::Error                 ? kErrorHead.size()
                                                  : kRejectedHead.size();
    // Guards the subtraction below, which would wrap round on a message too short to hold the head
    // and the closing brace. For {"status":"ok","value":5} the length is 25, the head 23, and the
    // one character left is the 5.
    if (message.size() < head + 1)
        return {};
    return std::string_view(message).substr(head, message.size() - head - 1);
}

CommandReply rejection_reply(std::string_view text)
{
    json::JsonWriter w;
    write_reply(w, "rejected", std::string(text));
    return {CommandReply::Status::Rejected, std::move(w).take()};
}

bool CommandDispatcher::admit(ReplyFunction& reply)
{
    // Adding first and looking at the old count makes the test and the claim one atomic step, so
    // two threads cannot both take the last place. With a limit of 2, a third request reads 2,
    // gives its place back and is refused.
    if (m_in_flight->fetch_add(1) >= m_max_in_flight) {
        m_in_flight->fetch_sub(1);
        reply(error_reply(
            CommandError::make("overloaded", "The launcher has too many requests in flight; try again in a moment.")));
        return false;
    }
    // Counted out when answered, or when the reply is let go unanswered.
    struct Slot {
        // Shared with the dispatcher, so a late reply still has a counter to lower. Moving a slot
        // empties this pointer, which keeps one request from being counted out twice.
        std::shared_ptr<std::atomic<std::size_t>> count;
        explicit Slot(std::shared_ptr<std::atomic<std::size_t>> c)
            : count(std::move(c))
        {
        }
        Slot(Slot&&) noexcept = default;
        Slot& operator=(Slot&&) = delete;
        ~Slot()
        {
            if (count)
                count->fetch_sub(1);
        }
    };
    reply = [slot = Slot(m_in_flight), reply = std::move(reply)](CommandReply answer) mutable {
        // Held in a local, so the place is given back when the reply function has returned, not
        // while it is still handing the answer over.
        Slot const done = std::move(slot);
        reply(std::move(answer));
    };
    return true;
}

void CommandDispatcher::dispatch(std::string_view name, json::Element arguments, ReplyFunction reply)
{
    if (!admit(reply))
        return;
    // The place is already taken here, so an unknown name also has to answer through the wrapped
    // reply, which frees it.
    Entry const* entry = find_entry(name);
    if (!entry) {
        reply(not_found(name));
        return;
    }
    run(*entry, m_state, arguments, std::move(reply));
}

void CommandDispatcher::dispatch_text(std::string_view name, std::string_view arguments_json, ReplyFunction reply)
{
    if (!admit(reply))
        return;
    Entry const* entry = find_entry(name);
    if (!entry) {
        reply(not_found(name));
        return;
    }
    // Parsed after the lookup, so that a syntax error can name the command and its single key.
    // Empty text counts as an object without keys.
    auto const parsed = json::parse(arguments_json.empty() ? std::string_view("{}") : arguments_json);
    if (!parsed) {
        reply(rejection_reply(invalid_args(entry->only_key, entry->name, parsed.error().message)));
        return;
    }
    run(*entry, m_state, *parsed, std::move(reply));
}

CommandReply CommandDispatcher::dispatch_and_wait(std::string_view name, std::string_view arguments_json)
{
    // Shared, so the answering thread never touches a promise the waiter has already left.
    auto promise = std::make_shared<std::promise<CommandReply>>();
    auto future = promise->get_future();
    // The reply comes through this function whether the command ran, was rejected or was refused
    // as overloaded, so the wait below ends in those cases too.
    dispatch_text(name, arguments_json, [promise](CommandReply reply) { promise->set_value(std::move(reply)); });
    return future.get();
}

}  // namespace bkf
