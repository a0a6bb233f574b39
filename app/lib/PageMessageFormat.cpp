/*
 * Creates the script that gives the page its channel and turns the page's messages into typed
 * requests or a fault. The same token is kept here and written into the script, so a message is
 * accepted only if it carries the token of this very object. Faults are returned as values, and
 * their wording is looked up separately.
 */
#include "app/lib/PageMessageFormat.h"

#include "core/Try.h"
#include "platform/Random.h"

#include <array>

namespace bkf {

namespace {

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

// Every fault other than NotOwnPage reads as malformed.
std::string_view page_message_fault_text(PageMessageFault fault)
{
    return fault == PageMessageFault::NotOwnPage ? "not the launcher's own page" : "malformed bridge message";
}

std::expected<PageMessageFormat, platform::SystemError> PageMessageFormat::create()
{
    std::array<std::byte, 16> secret{};
    // Without random bytes there is no token, so the system's error is returned and no object is
    // made.
    TRY(platform::fill_random(secret));
    std::string token;
    for (std::byte b : secret) {
        static constexpr char hex[] = "0123456789abcdef";
        // Each byte gives two digits, so 0x0F becomes "0f" and the token is always 32 characters
        // long.
        token += hex[std::to_integer<unsigned>(b) >> 4];
        token += hex[std::to_integer<unsigned>(b) & 0xF];
    }
    return PageMessageFormat(std::move(token));
}

PageMessageFormat::PageMessageFormat(std::string token)
    : m_token(std::move(token))
    , m_script(kScriptTemplate)
{
    // Only the first marker is replaced, so the template must contain it exactly once; the 7 is
    // its length.
    m_script.replace(m_script.find("@TOKEN@"), 7, m_token);
}

std::expected<PageMessage, PageMessageFault> PageMessageFormat::read(std::string_view message_json) const
{
    auto const root = json::parse(message_json);
    simdjson::dom::object object;
    std::string_view kind;
    // Text that does not parse, a root that is not an object and a kind that is not a string all
    // end here, before the token is compared.
    if (!root || root->get(object) != simdjson::SUCCESS || object["kind"].get(kind) != simdjson::SUCCESS)
        return std::unexpected(PageMessageFault::Malformed);
    // A frame other than the page's top frame has no channel script and no token.
    std::string_view token;
    if (object["token"].get(token) != simdjson::SUCCESS || token != m_token)
        return std::unexpected(PageMessageFault::NotOwnPage);
    PageMessage message;
    if (kind == "window") {
        message.kind = PageMessage::Kind::Window;
        if (object["action"].get(message.action) != simdjson::SUCCESS)
            return std::unexpected(PageMessageFault::Malformed);
        return message;
    }
    // The checks run left to right and fill the message as they go; a failure returns the fault,
    // so a half-filled message never leaves this method.
    if (kind != "invoke" || object["name"].get(message.name) != simdjson::SUCCESS
        || object["args"].get(message.arguments) != simdjson::SUCCESS)
        return std::unexpected(PageMessageFault::Malformed);
    return message;
}

}  // namespace bkf
