#include "app/lib/Headless.h"

#include "app/commands/CommandBridge.h"
#include "core/json/JsonWriter.h"
#include "core/json/Record.h"

#include <istream>
#include <ostream>
#include <string>

namespace bkf {

int run_invoke(CommandBridge& bridge, std::string_view name, std::string_view args_json, std::ostream& out)
{
    CommandReply const reply = bridge.invoke_and_wait(name, args_json);
    out << reply.json << '\n' << std::flush;
    switch (reply.status) {
    case CommandReply::Status::Ok: return 0;
    case CommandReply::Status::Error: return 1;
    case CommandReply::Status::Rejected: return 2;
    }
    return 2;
}

namespace {

std::string answer_line(CommandBridge& bridge, std::string const& line)
{
    std::string name;
    std::string args = "{}";
    std::string problem;
    {
        auto const parsed = json::parse(line);
        simdjson::dom::object object;
        std::string_view command;
        if (!parsed || parsed->get(object) != simdjson::SUCCESS)
            problem = "each line must be a JSON object {\"command\": NAME, \"args\": {...}}";
        else if (object["command"].get(command) != simdjson::SUCCESS)
            problem = "missing string member `command`";
        else {
            name = std::string(command);
            simdjson::dom::element a;
            if (object["args"].get(a) == simdjson::SUCCESS)
                args = simdjson::minify(a);
        }
    }
    if (!problem.empty())
        return "{\"rejected\":" + json::to_json_string(problem) + "}";
    CommandReply const reply = bridge.invoke_and_wait(name, args);
    switch (reply.status) {
    case CommandReply::Status::Ok: return "{\"ok\":" + reply.json + "}";
    case CommandReply::Status::Error: return "{\"error\":" + reply.json + "}";
    case CommandReply::Status::Rejected: return "{\"rejected\":" + reply.json + "}";
    }
    return {};
}

}  // namespace

int run_invoke_lines(CommandBridge& bridge, std::istream& in, std::ostream& out)
{
    std::string line;
    while (std::getline(in, line)) {
        out << answer_line(bridge, line) << '\n' << std::flush;
    }
    return 0;
}

}  // namespace bkf
