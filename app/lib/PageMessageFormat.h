#pragma once

// The page channel's message format, apart from any toolkit: the script that defines
// `window.__bkf` in the page, how the native side reads the page's messages, and the one form
// of every answer ({"status": "ok" | "error" | "rejected", "value": ...}, see CommandReply).

#include "app/commands/CommandDispatcher.h"
#include "core/json/Record.h"

#include <expected>
#include <string>
#include <string_view>

namespace bkf {

// A message of the page, read from its one parse: the arguments of an invocation stay where
// the parse left them (valid until the next parse on the same thread), for the dispatcher to
// decode straight into the command's own types.
struct PageMessage {
    enum class Kind { Invoke, Window };
    Kind kind = Kind::Invoke;
    // Invoke: the command and its arguments.
    std::string_view name;
    json::Element arguments;
    // Window: "minimize", "toggleMaximize", "close", "startDragging" or a zoom step.
    std::string_view action;
};

// Why a message is not read.
enum class PageMessageFault {
    Malformed,
    // Without the token that only the page's own script knows.
    NotOwnPage,
};

std::string_view page_message_fault_text(PageMessageFault fault);

class PageMessageFormat {
public:
    // With a token from the system's random source.
    static std::expected<PageMessageFormat, platform::SystemError> create();
    explicit PageMessageFormat(std::string token);

    // The page's channel script, run before any page script in the top frame only. It resolves
    // with a command's result and rejects with the envelope or the rejection text itself. Every
    // message carries the token that only this script knows: the message handler is reachable
    // from any frame, and the web view tells the native side nothing about the frame a message
    // came from, so the token is what shows that a message came through the top frame's own
    // script.
    std::string const& script() const { return m_script; }

    // What a message asks for. The message's text must outlive the result's use.
    std::expected<PageMessage, PageMessageFault> read(std::string_view message_json) const;

private:
    std::string m_token;
    std::string m_script;
};

// The answer to a window request.
inline constexpr std::string_view kWindowDone = R"({"status":"ok","value":null})";

}  // namespace bkf
