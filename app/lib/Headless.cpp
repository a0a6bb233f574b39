/*
 * Runs commands without a window, either one with its result as the exit status, or a stream of
 * JSON lines answered one by one. In the stream, bytes go through a splitter into lines, each line
 * is read into a command name and arguments, and the reply is written and flushed before the next
 * line is taken. A line that cannot be read is answered with a rejection, and the stream goes on.
 */
#include "app/lib/Headless.h"

#include "core/json/JsonWriter.h"
#include "core/json/Record.h"

#include <algorithm>
#include <istream>
#include <ostream>
#include <string>

namespace bkf {

int invoke_exit_status(CommandReply::Status status)
{
    switch (status) {
    case CommandReply::Status::Ok: return 0;
    case CommandReply::Status::Error: return 1;
    case CommandReply::Status::Rejected: return 2;
    }
    // Reached only by a value outside the enumeration, which counts as rejected.
    return 2;
}

int run_invoke(CommandDispatcher& commands, std::string_view name, std::string_view args_json, std::ostream& out)
{
    CommandReply const reply = commands.dispatch_and_wait(name, args_json);
    out << reply.value() << '\n' << std::flush;
    return invoke_exit_status(reply.status);
}

std::expected<InvocationLine, std::string> read_invocation_line(text::InputLine const& line)
{
    auto const reject = [](std::string_view problem) {
        return std::unexpected("{\"rejected\":" + json::to_json_string(problem) + "}");
    };
    if (line.too_long)
        return reject("a line is longer than 1 MiB");
    auto const parsed = json::parse(line.text);
    simdjson::dom::object object;
    std::string_view command;
    if (!parsed || parsed->get(object) != simdjson::SUCCESS)
        return reject("each line must be a JSON object {\"command\": NAME, \"args\": {...}}");
    if (object["command"].get(command) != simdjson::SUCCESS)
        return reject("missing string member `command`");
    // Arguments that are absent stay an empty object, so {"command":"x"} runs x with {}.
    InvocationLine out{std::string(command), "{}"};
    simdjson::dom::element args;
    if (object["args"].get(args) == simdjson::SUCCESS)
        out.args_json = simdjson::minify(args);
    return out;
}

std::string answer_line(CommandReply const& reply)
{
    switch (reply.status) {
    case CommandReply::Status::Ok: return "{\"ok\":" + std::string(reply.value()) + "}";
    case CommandReply::Status::Error: return "{\"error\":" + std::string(reply.value()) + "}";
    case CommandReply::Status::Rejected: return "{\"rejected\":" + std::string(reply.value()) + "}";
    }
    return {};
}

namespace {

// The next line of the stream, with what has arrived so far read in one piece (a caller that
// writes a line and waits for its answer is answered at once).
std::optional<text::InputLine> next_line(std::streambuf& in, text::LineSplitter& lines)
{
    char buffer[64 * 1024];
    for (;;) {
        // Lines already split off come first; reading before that could block while an answer is
        // due.
        if (auto line = lines.next())
            return line;
        // This waits for at least one byte without consuming it. At the end of input, finish()
        // lets a last line without a newline still come out.
        if (in.sgetc() == std::char_traits<char>::eof()) {
            lines.finish();
            return lines.next();
        }
        // Takes only what is buffered: 300 waiting bytes are read as 300, a count of 0 or -1 as 1,
        // and 100000 as the buffer's 65536.
        auto const ready = std::clamp<std::streamsize>(in.in_avail(), 1, sizeof buffer);
        auto const got = in.sgetn(buffer, ready);
        lines.feed(std::string_view(buffer, static_cast<std::size_t>(got)));
    }
}

}  // namespace

int run_invoke_lines(CommandDispatcher& commands, std::istream& in, std::ostream& out)
{
    text::LineSplitter lines(kMaxInvocationLineBytes);
    while (auto line = next_line(*in.rdbuf(), lines)) {
        auto invocation = read_invocation_line(*line);
        out << (invocation ? answer_line(commands.dispatch_and_wait(invocation->name, invocation->args_json))
                           : invocation.error())
            << '\n'
            << std::flush;
    }
    // Failed commands show only in their answer lines, not in the exit status.
    return 0;
}

}  // namespace bkf
