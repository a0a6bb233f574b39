/*
 * Makes the page's bridge script and checks the messages that come back through it. A random token
 * is written into the script, the script adds it to each message, and reading refuses a message
 * whose token differs. Accepted messages become an invoke or a window request, and replies are
 * wrapped in an envelope whose status decides whether the page's promise resolves or rejects.
 */
#include "app/lib/BridgeProtocol.h"

#include "core/json/JsonWriter.h"
#include "core/json/Record.h"
#include "platform/Random.h"

#include <array>

namespace bkf {

namespace {

// The token is spread in last, so a message field of the same name cannot replace it. Arguments
// left undefined are sent as an empty object, because reading requires the member to be present.
constexpr std::string_view kScriptTemplate = R"JS((() => {
  "use strict";
  const channel = window.webkit.messageHandlers.bkf;
  const token = "@TOKEN@";
  const post = (message) => channel.postMessage({ ...message, token }).then((text) => {
    const reply = typeof text === "string" ? JSON.parse(text) : text;
    if (reply && reply.status === "ok") return reply.value;
    throw reply ? reply.value : "the launcher did not answer";
  });
  const bridge = Object.freeze({
    invoke: (name, args) => post({ kind: "invoke", name: String(name), args: args === undefined ? {} : args }),
    window: (action) => post({ kind: "window", action: String(action) }),
  });
  Object.defineProperty(window, "__bkf", { value: bridge, writable: false, configurable: false });
})();)JS";

}  // namespace

std::expected<BridgeProtocol, std::string> BridgeProtocol::create()
{
    // Sixteen random bytes become 32 hex digits, high half first: the byte 0xA7 gives "a7".
    std::array<std::byte, 16> secret{};
    if (auto filled = platform::fill_random(secret); !filled)
        return std::unexpected(filled.error().text());
    std::string token;
    for (std::byte b : secret) {
        static constexpr char hex[] = "0123456789abcdef";
        token += hex[std::to_integer<unsigned>(b) >> 4];
        token += hex[std::to_integer<unsigned>(b) & 0xF];
    }
    return BridgeProtocol(std::move(token));
}

BridgeProtocol::BridgeProtocol(std::string token)
    : m_token(std::move(token))
    , m_script(kScriptTemplate)
{
    // The marker is 7 characters long and stands inside a JavaScript string literal, so the token
    // must need no escaping there; hex digits need none.
    m_script.replace(m_script.find("@TOKEN@"), 7, m_token);
}

std::expected<BridgeRequest, std::string> BridgeProtocol::read(std::string_view message_json) const
{
    auto const malformed = [] { return std::unexpected(bridge_rejection("malformed bridge message")); };
    auto const root = json::parse(message_json);
    simdjson::dom::object object;
    std::string_view kind;
    if (!root || root->get(object) != simdjson::SUCCESS || object["kind"].get(kind) != simdjson::SUCCESS)
        return malformed();
    // A frame other than the page's top frame has no bridge script and no token.
    std::string_view token;
    // Checked before the rest of the message is looked at; a missing token and a wrong one get the
    // same answer.
    if (object["token"].get(token) != simdjson::SUCCESS || token != m_token)
        return std::unexpected(bridge_rejection("not the launcher's own page"));
    BridgeRequest request;
    if (kind == "window") {
        std::string_view action;
        // Any string passes here; the action's name is not compared with the known ones.
        if (object["action"].get(action) != simdjson::SUCCESS)
            return malformed();
        request.kind = BridgeRequest::Kind::Window;
        request.action = std::string(action);
        return request;
    }
    std::string_view name;
    simdjson::dom::element args;
    if (kind != "invoke" || object["name"].get(name) != simdjson::SUCCESS || object["args"].get(args) != simdjson::SUCCESS)
        return malformed();
    request.name = std::string(name);
    // The arguments may be any JSON value at this point and are handed on as compact text.
    request.args_json = simdjson::minify(args);
    return request;
}

std::string bridge_answer(CommandReply reply)
{
    std::string_view const head = reply.status == CommandReply::Status::Ok ? R"({"status":"ok","value":)"
        : reply.status == CommandReply::Status::Error                      ? R"({"status":"error","value":)"
                                                                           : R"({"status":"rejected","value":)";
    // The envelope goes around the value where it lies: the value's buffer has room to spare
    // (replies are written with a size hint), so a large list is moved within it, not copied.
    std::string out = std::move(reply.json);
    // The value must already be JSON text: an Ok reply of 42 becomes {"status":"ok","value":42}.
    out.insert(0, head);
    out += '}';
    return out;
}

std::string bridge_rejection(std::string_view text)
{
    return R"({"status":"rejected","value":)" + json::to_json_string(text) + "}";
}

}  // namespace bkf
