#pragma once

#include "app/commands/CommandDispatcher.h"
#include "core/text/LineSplitter.h"

#include <expected>
#include <iosfwd>
#include <string>
#include <string_view>

namespace bkf {

// --invoke NAME [ARGS_JSON]: one line on standard output; exit 0 (result), 1 (envelope) or
// 2 (the bridge's rejection as a JSON string).
int run_invoke(CommandDispatcher& commands, std::string_view name, std::string_view args_json, std::ostream& out);

// The longest line --invoke-lines reads; a longer one is answered with a rejection and not kept.
inline constexpr std::size_t kMaxInvocationLineBytes = 1u << 20;

// --invoke-lines: each input line {"command": NAME, "args": {...}} is answered in order by
// {"ok": RESULT}, {"error": ENVELOPE} or {"rejected": "TEXT"}. Each line is answered as soon as
// it is in, so a caller may wait for one answer before it writes the next line.
int run_invoke_lines(CommandDispatcher& commands, std::istream& in, std::ostream& out);

// The exit status of --invoke for an answer.
int invoke_exit_status(CommandReply::Status status);

struct InvocationLine {
    std::string name;
    std::string args_json;
};

// One line of --invoke-lines, or the rejection line that answers it.
std::expected<InvocationLine, std::string> read_invocation_line(text::InputLine const& line);
// The line that answers a command of --invoke-lines.
std::string answer_line(CommandReply const& reply);

}  // namespace bkf
