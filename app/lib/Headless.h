#pragma once

#include <iosfwd>
#include <string_view>

namespace bkf {

class CommandBridge;

// --invoke NAME [ARGS_JSON]: one line on standard output; exit 0 (result), 1 (envelope) or
// 2 (the bridge's rejection as a JSON string).
int run_invoke(CommandBridge& bridge, std::string_view name, std::string_view args_json, std::ostream& out);

// --invoke-lines: each input line {"command": NAME, "args": {...}} is answered in order by
// {"ok": RESULT}, {"error": ENVELOPE} or {"rejected": "TEXT"}.
int run_invoke_lines(CommandBridge& bridge, std::istream& in, std::ostream& out);

}  // namespace bkf
