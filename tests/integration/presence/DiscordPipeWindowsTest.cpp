// Rich Presence through a Discord client stand-in on Windows's named pipe, \\.\pipe\discord-ipc-0.

#include "integration/presence/DiscordIpcClient.h"

#include "core/json/Record.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <thread>

using namespace bkf;
using namespace std::chrono_literals;

namespace {

// Plays the server end of the pipe for a single client, running a script on its own thread once
// that client connects. Whatever the script captures must outlive this object, whose destructor
// joins the thread.
class FakeDiscordPipe {
public:
    using Script = std::function<void(HANDLE)>;

    explicit FakeDiscordPipe(Script script)
        : m_script(std::move(script))
    {
        // The pipe exists before the constructor returns, so a client may connect right away. Only
        // one instance is allowed, so one fake must be gone before the next is created.
        m_pipe = CreateNamedPipeW(L"\\\\.\\pipe\\discord-ipc-0", PIPE_ACCESS_DUPLEX,
                                  PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 64 * 1024, 64 * 1024, 0, nullptr);
        EXPECT_NE(m_pipe, INVALID_HANDLE_VALUE);
        m_thread = std::thread([this] {
            // A client may connect between the pipe's creation and this call; that is reported as
            // a failure with ERROR_PIPE_CONNECTED, though the connection is good.
            if (ConnectNamedPipe(m_pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED)
                m_script(m_pipe);
            // Disconnecting discards bytes the client has not read yet, so the flush first waits
            // for it to read them.
            FlushFileBuffers(m_pipe);
            DisconnectNamedPipe(m_pipe);
        });
    }
    ~FakeDiscordPipe()
    {
        // A client that never came: one of our own ends the wait.
        HANDLE unblock =
            CreateFileW(L"\\\\.\\pipe\\discord-ipc-0", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        // The thread still uses m_pipe, so the handle may be closed only after the join.
        m_thread.join();
        if (unblock != INVALID_HANDLE_VALUE)
            CloseHandle(unblock);
        CloseHandle(m_pipe);
    }

    // Reads an 8-byte header, opcode then body length, both little-endian, followed by the body.
    // Gives nullopt when the pipe ends or fails before the frame is complete.
    static std::optional<std::pair<std::uint32_t, std::string>> read_frame(HANDLE pipe)
    {
        unsigned char header[8];
        if (!read_all(pipe, header, 8))
            return std::nullopt;
        // The top byte is widened to unsigned first, as shifting a value of 0x80 or more by 24
        // would overflow an int.
        std::uint32_t const op = header[0] | header[1] << 8 | header[2] << 16 | static_cast<std::uint32_t>(header[3]) << 24;
        std::uint32_t const len = header[4] | header[5] << 8 | header[6] << 16 | static_cast<std::uint32_t>(header[7]) << 24;
        std::string body(len, '\0');
        if (!read_all(pipe, body.data(), len))
            return std::nullopt;
        return std::pair{op, body};
    }
    // Writes the bytes as they are, which lets a script break the framing on purpose.
    static void send_raw(HANDLE pipe, std::string const& bytes)
    {
        DWORD written = 0;
        WriteFile(pipe, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    }
    static void send_frame(HANDLE pipe, DiscordOpcode op, std::string const& json)
    {
        send_raw(pipe, encode_discord_frame(op, json));
    }
    // Gives an empty string when the text is not JSON or has no string nonce. The view refers to
    // the parser's storage, so a copy is returned.
    static std::string nonce_of(std::string const& json)
    {
        auto parsed = json::parse(json);
        std::string_view nonce;
        if (!parsed || (*parsed)["nonce"].get(nonce) != simdjson::SUCCESS)
            return {};
        return std::string(nonce);
    }

private:
    // A byte pipe may deliver fewer bytes than asked for, so this loops until n are read. With n
    // at 0 it succeeds at once, which covers an empty body.
    static bool read_all(HANDLE pipe, void* out, std::size_t n)
    {
        auto* p = static_cast<char*>(out);
        while (n > 0) {
            DWORD got = 0;
            if (!ReadFile(pipe, p, static_cast<DWORD>(n), &got, nullptr) || got == 0)
                return false;
            p += got;
            n -= got;
        }
        return true;
    }

    Script m_script;
    HANDLE m_pipe = INVALID_HANDLE_VALUE;
    std::thread m_thread;
};

DiscordIpcOptions options(std::chrono::milliseconds timeout = 2s)
{
    DiscordIpcOptions o;
    o.application_id = "1318401572302577694";
    o.site_home_page = "https://brackenfield.gg/";
    o.exchange_timeout = timeout;
    return o;
}

}  // namespace

TEST(DiscordPipeWindows, HandshakeSetAndClear)
{
    // Declared outside the block so that the fake's destructor has joined the script thread before
    // the vector is read; no lock is needed.
    std::vector<std::pair<std::uint32_t, std::string>> seen;
    {
        FakeDiscordPipe discord([&](HANDLE pipe) {
            seen.push_back(*FakeDiscordPipe::read_frame(pipe));
            FakeDiscordPipe::send_frame(pipe, DiscordOpcode::Frame, R"({"cmd":"DISPATCH","evt":"READY","data":{"v":1}})");
            for (int i = 0; i < 2; ++i) {
                auto frame = FakeDiscordPipe::read_frame(pipe);
                if (!frame)
                    return;
                seen.push_back(*frame);
                // The ping arrives ahead of the awaited answer, so the client has to reply to it
                // and go on waiting.
                FakeDiscordPipe::send_frame(pipe, DiscordOpcode::Ping, R"({"p":1})");
                seen.push_back(*FakeDiscordPipe::read_frame(pipe));
                // The answer repeats the request's nonce.
                FakeDiscordPipe::send_frame(pipe, DiscordOpcode::Frame,
                                            R"({"cmd":"SET_ACTIVITY","nonce":")" + FakeDiscordPipe::nonce_of(frame->second)
                                                + R"("})");
            }
        });
        auto session = DiscordIpcSession::connect(options());
        ASSERT_TRUE(session);
        EXPECT_TRUE(session->set_activity(Activity{"Viewing X", "3/64 players", "Brackenfield launcher"}));
        EXPECT_TRUE(session->clear_activity());
    }
    // The handshake, then a request and a ping reply for each of set and clear.
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[0], (std::pair<std::uint32_t, std::string>{0u, R"({"v":1,"client_id":"1318401572302577694"})"}));
    EXPECT_NE(seen[1].second.find(R"("details":"Viewing X")"), std::string::npos) << seen[1].second;
    // Opcode 4 is the pong, which returns the ping's body unchanged.
    EXPECT_EQ(seen[2], (std::pair<std::uint32_t, std::string>{4u, R"({"p":1})"}));
    EXPECT_NE(seen[3].second.find(R"("activity":null)"), std::string::npos) << seen[3].second;
}

// A peer that breaks the framing or says nothing fails the handshake by its deadline; with no
// pipe at all there is no session.
TEST(DiscordPipeWindows, HostileOrSilentPeersFailCleanly)
{
    std::vector<FakeDiscordPipe::Script> const scripts = {
        [](HANDLE pipe) {
            FakeDiscordPipe::read_frame(pipe);
            // Announces a body of 0x7fffffff bytes and sends none. The explicit size 8 is needed
            // because the literal contains zero bytes, at the first of which the string would
            // otherwise end.
            FakeDiscordPipe::send_raw(pipe, std::string("\x01\x00\x00\x00\xff\xff\xff\x7f", 8));
        },
        [](HANDLE pipe) {
            FakeDiscordPipe::read_frame(pipe);
            // Stays silent well past the client's 150 ms, so the deadline ends the attempt and not
            // a closed pipe.
            std::this_thread::sleep_for(500ms);
        },
    };
    for (std::size_t i = 0; i < scripts.size(); ++i) {
        FakeDiscordPipe discord(scripts[i]);
        auto const started = std::chrono::steady_clock::now();
        EXPECT_FALSE(DiscordIpcSession::connect(options(150ms))) << "script " << i;
        // A loose bound that tolerates a slow machine yet still catches a connect that hangs.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    }
    // The last fake went with its loop iteration, so no pipe is left to open.
    EXPECT_FALSE(DiscordIpcSession::connect(options()));
}
