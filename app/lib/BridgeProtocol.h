#pragma once

// The page's bridge to the native side, apart from any toolkit: the script that defines
// `window.__bkf` in the page, how the native side reads the page's messages, and the one form
// of every answer ({"status": "ok" | "error" | "rejected", "value": ...}).

#include "app/commands/CommandBridge.h"

#include <expected>
#include <string>
#include <string_view>

namespace bkf {

struct BridgeRequest {
    enum class Kind { Invoke, Window };
    Kind kind = Kind::Invoke;
    // Invoke: the command and its arguments as JSON text.
    std::string name;
    std::string args_json;
    // Window: "minimize", "toggleMaximize", "close" or "startDragging".
    std::string action;
};

class BridgeProtocol {
public:
    // With a token from the system's random source.
    static std::expected<BridgeProtocol, std::string> create();
    explicit BridgeProtocol(std::string token);

    // The page's bridge, run before any page script in the top frame only. It resolves with a
    // command's result and rejects with the envelope or the rejection text itself. Every message
    // carries the token that only this script knows: the message handler is reachable from any
    // frame, and the web view tells the native side nothing about the frame a message came
    // from, so the token is what shows that a message came through the top frame's own bridge.
    std::string const& script() const { return m_script; }

    // What a message asks for, or the answer that rejects it.
    std::expected<BridgeRequest, std::string> read(std::string_view message_json) const;

private:
    std::string m_token;
    std::string m_script;
};

// The answer to the page for a command's reply.
std::string bridge_answer(CommandReply reply);
// A rejection by the bridge itself.
std::string bridge_rejection(std::string_view text);
// The answer to a window request.
inline constexpr std::string_view kBridgeDone = R"({"status":"ok","value":null})";

}  // namespace bkf
