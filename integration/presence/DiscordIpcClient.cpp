/*
 * Carries out Discord's local RPC as a series of exchanges, each a request sent and frames read
 * until the answer comes. Connecting opens the pipe and then performs the handshake, and a session
 * is handed out only after a READY event. Setting and clearing an activity share one command path,
 * which matches the answer by nonce. Each exchange fixes its deadline once and passes it to every
 * send and read, so the steps share one allowance. A false or null result means the exchange did
 * not complete; nothing here retries.
 */
#include "integration/presence/DiscordIpcClient.h"

#include "core/Uuid.h"
#include "core/json/JsonWriter.h"
#include "core/json/Record.h"
#include "core/text/Utf8.h"
#include "platform/DiscordPipe.h"

#include <array>
#include <unistd.h>

namespace bkf {

namespace {

// Shifts the low byte out first, so the wire order does not depend on the machine's own: 300
// (0x12C) becomes 2C 01 00 00.
void put_u32(std::string& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// `at` may be at most 4, since four bytes are read from a header of eight.
std::uint32_t get_u32(std::array<std::byte, 8> const& header, std::size_t at)
{
    std::uint32_t v = 0;
    // Starts at the highest byte and shifts it up as lower ones arrive: 2C 01 00 00 gives 0, 0, 1,
    // then 0x12C = 300.
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | std::to_integer<std::uint32_t>(header[at + static_cast<std::size_t>(i)]);
    return v;
}

}  // namespace

// The length field counts the bytes of the JSON alone, without the header: "{}" yields a frame of
// 10 bytes whose length field is 2.
std::string encode_discord_frame(DiscordOpcode opcode, std::string_view json)
{
    std::string out;
    out.reserve(8 + json.size());
    put_u32(out, static_cast<std::uint32_t>(opcode));
    put_u32(out, static_cast<std::uint32_t>(json.size()));
    out += json;
    return out;
}

std::string discord_application_id(char const* environment_value, std::string_view fallback)
{
    // The null test must come first, because the other two read the string. A value that is not
    // valid UTF-8 also gives way to the fallback.
    if (environment_value && text::is_valid_utf8(environment_value) && !text::trim_unicode(environment_value).empty())
        return environment_value;
    return std::string(fallback);
}

DiscordIpcSession::DiscordIpcSession(std::unique_ptr<platform::DiscordPipe> pipe, DiscordIpcOptions options)
    : m_pipe(std::move(pipe))
    , m_options(std::move(options))
{
}

// Defined here, where DiscordPipe.h is included: the header only forward-declares the pipe, and
// unique_ptr needs the complete type to delete it.
DiscordIpcSession::~DiscordIpcSession() = default;

std::unique_ptr<DiscordIpcSession> DiscordIpcSession::connect(DiscordIpcOptions options)
{
    // Opening the pipe gets its own deadline and the handshake a fresh one, so with the default of
    // 5000 ms the two allowances add up to 10 seconds.
    auto pipe = platform::DiscordPipe::connect(options.folders, options.interrupt,
                                               std::chrono::steady_clock::now() + options.exchange_timeout);
    if (!pipe)
        return nullptr;
    return start(std::move(*pipe), std::move(options));
}

std::unique_ptr<DiscordIpcSession> DiscordIpcSession::start(std::unique_ptr<platform::DiscordPipe> pipe,
                                                            DiscordIpcOptions options)
{
    // Plain new, because make_unique cannot reach the private constructor. `options` is moved from
    // here on, so later lines read the session's copy.
    std::unique_ptr<DiscordIpcSession> session(new DiscordIpcSession(std::move(pipe), std::move(options)));
    json::JsonWriter handshake;
    handshake.begin_object();
    handshake.key("v");
    handshake.number(std::uint64_t{1});
    handshake.key("client_id");
    handshake.string(session->m_options.application_id);
    handshake.end_object();
    auto const deadline = session->deadline();
    if (!session->send(DiscordOpcode::Handshake, handshake.str(), deadline))
        return nullptr;
    auto const ready = session->read_frame(deadline);
    if (!ready)
        return nullptr;
    auto const parsed = json::parse(*ready);
    if (!parsed)
        return nullptr;
    std::string_view evt;
    // A missing or non-string "evt" fails the same way as another event, and the session is
    // destroyed on return.
    if ((*parsed)["evt"].get(evt) != simdjson::SUCCESS || evt != "READY")
        return nullptr;
    return session;
}

bool DiscordIpcSession::send(DiscordOpcode opcode, std::string_view json, Deadline deadline)
{
    std::string const frame = encode_discord_frame(opcode, json);
    return m_pipe->write_all(std::as_bytes(std::span(frame.data(), frame.size())), deadline).has_value();
}

std::optional<std::string> DiscordIpcSession::read_frame(Deadline deadline)
{
    // One deadline for all the frames read: a peer that only ever pings cannot hold the
    // exchange open.
    for (;;) {
        std::array<std::byte, 8> header{};
        if (!m_pipe->read_exact(header, deadline).has_value())
            return std::nullopt;
        std::uint32_t const opcode = get_u32(header, 0);
        std::uint32_t const length = get_u32(header, 4);
        // The length comes from the peer, so it is checked before the payload is allocated;
        // exactly 65536 bytes still passes.
        if (length > kMaxDiscordFrame)
            return std::nullopt;
        std::string payload(length, '\0');
        if (length > 0
            && !m_pipe->read_exact(std::as_writable_bytes(std::span(payload.data(), payload.size())), deadline).has_value())
            return std::nullopt;
        switch (static_cast<DiscordOpcode>(opcode)) {
        case DiscordOpcode::Frame: return payload;
        case DiscordOpcode::Ping:
            // The answer carries the ping's own payload back, and its sending counts against the
            // caller's deadline.
            if (!send(DiscordOpcode::Pong, payload, deadline))
                return std::nullopt;
            continue;
        case DiscordOpcode::Pong: continue;
        default:
            // A close frame, or anything this client does not speak.
            return std::nullopt;
        }
    }
}

bool DiscordIpcSession::command(std::string const& activity_json)
{
    // A fresh nonce for each command lets the loop below tell its answer from other frames.
    std::string const nonce = random_uuid_v4();
    json::JsonWriter w;
    w.begin_object();
    w.key("cmd");
    w.string("SET_ACTIVITY");
    w.key("args");
    w.begin_object();
    w.key("pid");
    w.number(static_cast<std::uint64_t>(::getpid()));
    w.key("activity");
    // Inserted without quoting or escaping, so the argument must be one complete JSON value: an
    // object, or null to clear.
    w.raw(activity_json);
    w.end_object();
    w.key("nonce");
    w.string(nonce);
    w.end_object();
    auto const deadline = this->deadline();
    if (!send(DiscordOpcode::Frame, w.str(), deadline))
        return false;
    // Read up to the answer to this command, so replies never pile up unread. An "ERROR"
    // answer is Discord refusing the activity, not a broken connection.
    for (;;) {
        auto const reply = read_frame(deadline);
        if (!reply)
            return false;
        auto const parsed = json::parse(*reply);
        if (!parsed)
            return false;
        std::string_view reply_nonce;
        // Frames with no nonce, or another one, are skipped and reading goes on until the match or
        // the deadline.
        if ((*parsed)["nonce"].get(reply_nonce) == simdjson::SUCCESS && reply_nonce == nonce)
            return true;
    }
}

bool DiscordIpcSession::set_activity(Activity const& activity)
{
    json::JsonWriter w;
    w.begin_object();
    w.key("state");
    w.string(activity.state);
    w.key("details");
    w.string(activity.details);
    w.key("assets");
    w.begin_object();
    w.key("large_image");
    w.string("logo");
    w.key("large_text");
    w.string(activity.large_text);
    w.end_object();
    w.key("buttons");
    w.begin_array();
    w.begin_object();
    w.key("label");
    w.string("Get the launcher");
    w.key("url");
    w.string(m_options.site_home_page);
    w.end_object();
    w.end_array();
    w.end_object();
    return command(std::move(w).take());
}

// Sends the same command with a JSON null in place of the activity object.
bool DiscordIpcSession::clear_activity() { return command("null"); }

}  // namespace bkf
