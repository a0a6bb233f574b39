/*
 * Checks how presence states become activity texts, how they are queued, and how they reach a
 * Discord client over its local socket. The first tests drive texts, queue and loop alone, with a
 * fake session and a clock moved by hand. The later ones connect real sessions to a scripted peer
 * on a Unix socket, which speaks in a fixed order: it reads the handshake, sends READY, then reads
 * activity frames. A script runs on the peer's own thread, so what it shares with a test is an
 * atomic, a promise, or data read only after the peer's destructor has joined that thread.
 */
#include "integration/presence/Presence.h"
#include "integration/presence/DiscordIpcClient.h"
#include "integration/presence/PresenceWorker.h"

#include "core/json/Record.h"
#include "core/state/StateStore.h"
#include "core/text/Utf8.h"
#include "platform/DiscordPipe.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <future>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace bkf;
using namespace std::chrono_literals;

TEST(Presence, NamesAreCleanedAndTextsFitted)
{
    // Runs of blanks and control characters become one space and the ends are trimmed. The literal
    // is split after \x01 because the C that follows is a hex digit and would be read into the
    // escape.
    EXPECT_EQ(clean_server_name("\tAlpha\n\n  Bravo\x01"
                                "Charlie  "),
              "Alpha Bravo Charlie");
    // Separators outside ASCII count too: U+0085 (next line) and U+3000 (ideographic space) each
    // turn into a plain space.
    EXPECT_EQ(clean_server_name("a\xc2\x85"
                                "b\xe3\x80\x80"
                                "c"),
              "a b c");
    std::string const long_name(200, 'x');
    Activity const viewing = build_activity(PresenceViewing{long_name, 3, 64});
    // The limit is in code points, not bytes: the closing ellipsis counts as one of the 128
    // although it takes three bytes, so size() would give a larger number.
    EXPECT_EQ(bkf::text::count_code_points(viewing.details), 128u);
    EXPECT_TRUE(viewing.details.ends_with("\xE2\x80\xA6"));
    EXPECT_EQ(viewing.state, "3/64 players");
    // The input has 140 characters: 127 are kept and the ellipsis makes 128. The cut falls right
    // before the three spaces, so no blank is left ahead of the ellipsis.
    EXPECT_EQ(fit_presence_text(std::string(127, 'a') + "   " + std::string(10, 'b')), std::string(127, 'a') + "\xE2\x80\xA6");
    EXPECT_EQ(fit_presence_text("  short  "), "short");

    // A count of zero shows the plain name rather than "0 servers online".
    EXPECT_EQ(build_activity(PresenceBrowsing{0}).state, "Brackenfield");
    EXPECT_EQ(build_activity(PresenceBrowsing{1520}).state, "1520 servers online");
    EXPECT_EQ(build_activity(PresenceBrowsing{1}).details, "Browsing Arma Reforger servers");
    // The name is cleaned before it goes into the sentence: the outer spaces go and the double one
    // shrinks to one.
    Activity const joining = build_activity(PresenceJoining{" Big  Server "});
    EXPECT_EQ(joining.details, "Joining Big Server");
    EXPECT_EQ(joining.state, "via Brackenfield launcher");
    EXPECT_EQ(joining.large_text, "Brackenfield launcher");
}

TEST(Presence, SettingOffQueuesClears)
{
    test::TempDir dir;
    auto store = StateStore::load(dir.path());
    PresenceQueue queue;
    update_presence(*store, queue, PresenceJoining{"x"});
    EXPECT_TRUE(queue.pop()->activity.has_value());
    // Only the fourth settings value changes between the updates. With it off, the same joining
    // state is queued as a message without an activity, which the loop treats as a clear, so an
    // activity already shown is taken down too.
    store->update_settings(Settings{100, true, 60, false});
    update_presence(*store, queue, PresenceJoining{"x"});
    EXPECT_FALSE(queue.pop()->activity.has_value());

    // Announcements faster than the worker takes them: it takes the latest, once.
    store->update_settings(Settings{100, true, 60, true});
    for (int i = 0; i < 10'000; ++i)
        update_presence(*store, queue, PresenceViewing{"s" + std::to_string(i), 1, 2});
    // Nothing was popped during the burst, so a queue that kept every message would hand out "s0"
    // here.
    auto const latest = queue.pop();
    ASSERT_TRUE(latest && latest->activity);
    EXPECT_EQ(*latest->activity, build_activity(PresenceViewing{"s9999", 1, 2}));
    // A message queued before close is still handed out. Only after it does pop return an empty
    // optional, which is the end of the queue, and push answers false from then on.
    queue.push(PresenceMessage{});
    queue.close();
    EXPECT_TRUE(queue.pop().has_value());
    EXPECT_FALSE(queue.pop().has_value());
    EXPECT_FALSE(queue.push(PresenceMessage{}));
}

namespace {

// Records calls instead of talking to a peer. The log is borrowed: the factory sets it before the
// session is handed out, and it has to outlive the session because both calls write through it.
struct FakeSession final : DiscordSession {
    std::vector<std::string>* log;
    bool fail_set = false;
    bool set_activity(Activity const& a) override
    {
        log->push_back("set " + a.details);
        return !fail_set;
    }
    bool clear_activity() override
    {
        log->push_back("clear");
        return true;
    }
};

}  // namespace

TEST(Presence, ConnectionAttemptsAreSpacedThirtySeconds)
{
    std::vector<std::string> log;
    int attempts = 0;
    bool discord_running = false;
    bool next_set_fails = false;
    // The loop reads its time through a lambda over this variable, so the test passes half a
    // minute without sleeping.
    std::chrono::steady_clock::time_point now{};
    PresenceLoop loop(
        [&]() -> std::unique_ptr<DiscordSession> {
            // Counted before the check below, so attempts that find no Discord count as well.
            ++attempts;
            if (!discord_running)
                return nullptr;
            auto session = std::make_unique<FakeSession>();
            session->log = &log;
            session->fail_set = next_set_fails;
            return session;
        },
        [&] { return now; });
    auto activity = [](std::string details) { return PresenceMessage{Activity{details, "s", "c"}}; };

    loop.handle(PresenceMessage{});  // nothing shown: a clear does nothing
    EXPECT_EQ(attempts, 0);
    loop.handle(activity("a"));
    EXPECT_EQ(attempts, 1);
    // At 29 seconds after the first attempt the spacing still holds, so "b" opens no connection.
    // One more second makes 30, and "c" may try again.
    now += 29s;
    loop.handle(activity("b"));
    EXPECT_EQ(attempts, 1);
    discord_running = true;
    now += 1s;
    loop.handle(activity("c"));
    EXPECT_EQ(attempts, 2);
    // Neither "a" nor "b" is sent afterwards: activities that found no connection are dropped, not
    // replayed.
    EXPECT_EQ(log, std::vector<std::string>{"set c"});
    loop.handle(PresenceMessage{});
    // The first clear already took the activity down, so the second has nothing to remove and adds
    // no log entry.
    loop.handle(PresenceMessage{});
    EXPECT_EQ(log, (std::vector<std::string>{"set c", "clear"}));
    loop.finish();
    EXPECT_EQ(log.back(), "clear");
}

namespace {

// A Discord client stand-in on a Unix socket in a temporary folder. Its behaviour is scripted
// per connection.
class FakeDiscord {
public:
    using Script = std::function<void(int fd)>;

    // Binds and listens before the thread starts, so a client may connect as soon as the
    // constructor returns, even if accept has not been reached yet.
    explicit FakeDiscord(std::filesystem::path const& folder, Script script)
        : m_script(std::move(script))
    {
        m_listen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::string const path = (folder / "discord-ipc-0").string();
        // The path and its terminating zero have to fit sun_path, 108 bytes on Linux, so the
        // folder must have a short name.
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        EXPECT_EQ(::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(m_listen, 4), 0);
        // Serves one connection and then ends. The socket is closed as soon as the script returns,
        // so a script hangs up simply by ending.
        m_thread = std::thread([this] {
            int const fd = ::accept(m_listen, nullptr, nullptr);
            if (fd >= 0) {
                m_script(fd);
                ::close(fd);
            }
        });
    }
    // Shutting the listener down wakes a thread still waiting in accept, so a peer nobody
    // connected to can be joined. A running script is not interrupted: it has to end by itself,
    // because its client closes or because the test sets a flag, before this destructor runs.
    ~FakeDiscord()
    {
        ::shutdown(m_listen, SHUT_RDWR);
        ::close(m_listen);
        m_thread.join();
    }

    // Reads one frame: an 8-byte header with opcode and body length, each 32 bits little-endian,
    // then the body. Gives nothing when the client closes before the frame is complete.
    static std::optional<std::pair<std::uint32_t, std::string>> read_frame(int fd)
    {
        unsigned char header[8];
        if (!read_all(fd, header, 8))
            return std::nullopt;
        // The top byte is widened to unsigned before the shift, since a value of 0x80 or more
        // moved up 24 bits does not fit a signed int. Header bytes 04 00 00 00 give 4.
        std::uint32_t const op = header[0] | header[1] << 8 | header[2] << 16 | static_cast<std::uint32_t>(header[3]) << 24;
        std::uint32_t const len = header[4] | header[5] << 8 | header[6] << 16 | static_cast<std::uint32_t>(header[7]) << 24;
        std::string body(len, '\0');
        if (!read_all(fd, body.data(), len))
            return std::nullopt;
        return std::pair{op, body};
    }
    // Without MSG_NOSIGNAL, writing to a client that has already closed would raise SIGPIPE and
    // end the whole test program. The result is ignored because some scripts go on sending after
    // the client has given up.
    static void send_raw(int fd, std::string const& bytes) { (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    static void send_frame(int fd, DiscordOpcode op, std::string const& json) { send_raw(fd, encode_discord_frame(op, json)); }
    // Gives an empty string when the frame has no nonce. The text has to be JSON that parses, and
    // the nonce is copied because the view points into the parsed document, which dies on return.
    static std::string nonce_of(std::string const& json)
    {
        auto parsed = bkf::json::parse(json);
        std::string_view nonce;
        if ((*parsed)["nonce"].get(nonce) != simdjson::SUCCESS)
            return {};
        return std::string(nonce);
    }

private:
    // A stream may deliver fewer bytes than asked for, so this goes on until all n have arrived. A
    // closed connection (0) and an error (-1) both end it with false.
    static bool read_all(int fd, void* out, std::size_t n)
    {
        auto* p = static_cast<char*>(out);
        while (n > 0) {
            ssize_t const r = ::recv(fd, p, n, 0);
            if (r <= 0)
                return false;
            p += r;
            n -= static_cast<std::size_t>(r);
        }
        return true;
    }

    Script m_script;
    int m_listen = -1;
    std::thread m_thread;
};

// The temporary folder is the only one listed, so a Discord client running on the same machine is
// left alone.
DiscordIpcOptions options_for(test::TempDir const& dir)
{
    DiscordIpcOptions o;
    o.application_id = "1318401572302577694";
    o.site_home_page = "https://brackenfield.gg/";
    o.folders = {dir.path()};
    o.exchange_timeout = 2s;
    return o;
}

}  // namespace

TEST(DiscordIpc, HandshakeSetAndClear)
{
    test::TempDir dir;
    // Filled by the peer's thread. The inner block ends with the peer's destructor joining that
    // thread, so the checks after it read a finished list.
    std::vector<std::pair<std::uint32_t, std::string>> seen;
    {
        FakeDiscord discord(dir.path(), [&](int fd) {
            auto hello = FakeDiscord::read_frame(fd);
            seen.push_back(*hello);
            FakeDiscord::send_frame(fd, DiscordOpcode::Frame, R"({"cmd":"DISPATCH","evt":"READY","data":{"v":1}})");
            // Two rounds, one for the set and one for the clear.
            for (int i = 0; i < 2; ++i) {
                auto frame = FakeDiscord::read_frame(fd);
                if (!frame)
                    return;
                seen.push_back(*frame);
                // A ping first: the client must answer it and keep waiting for its reply.
                FakeDiscord::send_frame(fd, DiscordOpcode::Ping, R"({"p":1})");
                auto pong = FakeDiscord::read_frame(fd);
                seen.push_back(*pong);
                // The reply repeats the nonce of the request it answers, so it has to be taken
                // from the frame just read.
                FakeDiscord::send_frame(fd, DiscordOpcode::Frame,
                                        R"({"cmd":"SET_ACTIVITY","nonce":")" + FakeDiscord::nonce_of(frame->second) + R"("})");
            }
        });
        auto session = DiscordIpcSession::connect(options_for(dir));
        ASSERT_TRUE(session);
        EXPECT_TRUE(session->set_activity(Activity{"Viewing X", "3/64 players", "Brackenfield launcher"}));
        EXPECT_TRUE(session->clear_activity());
    }
    // One handshake, then a request and a pong for each of the two rounds: 1 + 2 * 2 = 5.
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[0].first, 0u);
    EXPECT_EQ(seen[0].second, R"({"v":1,"client_id":"1318401572302577694"})");
    EXPECT_EQ(seen[1].first, 1u);
    // Only the activity part is looked for, because the frame also carries a nonce the test does
    // not know beforehand.
    EXPECT_NE(
        seen[1].second.find(
            R"("activity":{"state":"3/64 players","details":"Viewing X","assets":{"large_image":"logo","large_text":"Brackenfield launcher"},"buttons":[{"label":"Get the launcher","url":"https://brackenfield.gg/"}]})"),
        std::string::npos)
        << seen[1].second;
    // The pong is opcode 4 and returns the ping's body unchanged.
    EXPECT_EQ(seen[2], (std::pair<std::uint32_t, std::string>{4u, R"({"p":1})"}));
    // A clear travels as an activity of null. It sits at index 3, after the handshake, the set and
    // the first pong.
    EXPECT_NE(seen[3].second.find(R"("activity":null)"), std::string::npos);
}

TEST(DiscordIpc, HostilePeersFailCleanly)
{
    // Each script takes the handshake and then goes wrong in its own way; connect has to return no
    // session for any of them.
    std::vector<FakeDiscord::Script> const scripts = {
        // Refused handshake: a close frame.
        [](int fd) {
            FakeDiscord::read_frame(fd);
            FakeDiscord::send_frame(fd, DiscordOpcode::Close, R"({"code":4000,"message":"Invalid Client ID"})");
        },
        // Closes mid-frame.
        [](int fd) {
            FakeDiscord::read_frame(fd);
            // The header announces 0x40 = 64 body bytes, but only 6 follow before the script ends
            // and the socket closes. The explicit length of 14 keeps the zero bytes, at which a
            // plain C string would stop.
            FakeDiscord::send_raw(fd, std::string("\x01\x00\x00\x00\x40\x00\x00\x00{\"cmd\"", 14));
        },
        // Garbage that is no JSON.
        [](int fd) {
            FakeDiscord::read_frame(fd);
            FakeDiscord::send_frame(fd, DiscordOpcode::Frame, "\xff\xfe not json");
        },
        // An absurd frame length.
        [](int fd) {
            FakeDiscord::read_frame(fd);
            // The length bytes ff ff ff 7f are 0x7fffffff, or 2147483647 bytes.
            FakeDiscord::send_raw(fd, std::string("\x01\x00\x00\x00\xff\xff\xff\x7f", 8));
        },
        // Says nothing at all.
        [](int fd) {
            FakeDiscord::read_frame(fd);
            // The silence outlasts the 100 ms exchange timeout set below, so connect ends by its
            // own deadline and not because the peer hung up.
            std::this_thread::sleep_for(300ms);
        },
    };
    for (std::size_t i = 0; i < scripts.size(); ++i) {
        // A fresh folder for each script: the socket name is the same each time, and bind fails on
        // a name that exists.
        test::TempDir dir;
        FakeDiscord discord(dir.path(), scripts[i]);
        auto options = options_for(dir);
        options.exchange_timeout = 100ms;
        EXPECT_FALSE(DiscordIpcSession::connect(options)) << "script " << i;
    }
    test::TempDir empty;
    EXPECT_FALSE(DiscordIpcSession::connect(options_for(empty)));
}

TEST(DiscordIpc, BrokenConnectionFailsTheSet)
{
    test::TempDir dir;
    FakeDiscord discord(dir.path(), [](int fd) {
        FakeDiscord::read_frame(fd);
        FakeDiscord::send_frame(fd, DiscordOpcode::Frame, R"({"evt":"READY"})");
    });
    auto session = DiscordIpcSession::connect(options_for(dir));
    ASSERT_TRUE(session);
    // The script ended after READY, which closed the connection, so no reply to this request can
    // come.
    EXPECT_FALSE(session->set_activity(Activity{"d", "s", "c"}));
}

TEST(DiscordIpc, ApplicationIdOverride)
{
    // A null or blank override gives way to the default. Any other is taken exactly as it stands,
    // outer spaces included.
    EXPECT_EQ(discord_application_id(nullptr, "1"), "1");
    EXPECT_EQ(discord_application_id("   ", "1"), "1");
    EXPECT_EQ(discord_application_id(" 42 ", "1"), " 42 ");
}

// A peer that answers the handshake and then only pings holds an exchange no longer than its
// deadline.
TEST(DiscordIpc, APeerThatOnlyPingsCannotHoldAnExchange)
{
    test::TempDir dir;
    std::atomic<bool> done = false;
    FakeDiscord discord(dir.path(), [&](int fd) {
        FakeDiscord::read_frame(fd);
        FakeDiscord::send_frame(fd, DiscordOpcode::Frame, R"({"evt":"READY"})");
        // A ping arrives about every 5 ms, far inside the 200 ms timeout. If each received frame
        // started the wait anew, the exchange would go on as long as the pings did.
        while (!done) {
            FakeDiscord::send_frame(fd, DiscordOpcode::Ping, "{}");
            std::this_thread::sleep_for(5ms);
        }
    });
    auto options = options_for(dir);
    options.exchange_timeout = 200ms;
    auto session = DiscordIpcSession::connect(options);
    ASSERT_TRUE(session);
    EXPECT_FALSE(session->set_activity(Activity{"d", "s", "c"}));
    // Lets the script leave its loop; the peer's destructor joins that thread at the end of the
    // test.
    done = true;
}

namespace {

// A socket at `folder`/discord-ipc-0 whose listener never accepts, its queue filled up.
struct FullListener {
    int listener = -1;
    // Client ends kept open so that their places in the listener's queue stay taken.
    std::vector<int> queued;

    explicit FullListener(std::filesystem::path const& folder)
    {
        listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::string const path = (folder / "discord-ipc-0").string();
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(listener, 0), 0);
        // The sockets are non-blocking, so the first connect that finds the queue full fails at
        // once instead of waiting, and that failure ends the loop. 64 is only an upper bound; with
        // a backlog of 0 far fewer fit.
        for (int i = 0; i < 64; ++i) {
            int const fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                ::close(fd);
                break;
            }
            queued.push_back(fd);
        }
    }
    ~FullListener()
    {
        for (int fd : queued)
            ::close(fd);
        ::close(listener);
    }
};

}  // namespace

// A Discord socket whose owner stopped accepting cannot hold the presence thread: connecting
// fails at once instead of waiting for as long as the listener does not accept, so closing
// (and a headless call's exit) is not held either.
TEST(DiscordIpc, AListenerThatNeverAcceptsCannotHoldTheConnect)
{
    test::TempDir dir;
    FullListener full(dir.path());
    ASSERT_FALSE(full.queued.empty());
    auto options = options_for(dir);
    // With an hour allowed for the exchange, an answer within the 60 seconds below cannot come
    // from the timeout.
    options.exchange_timeout = std::chrono::hours(1);
    auto attempt = std::async(std::launch::async, [&] { return DiscordIpcSession::connect(options) != nullptr; });
    // Generous: the connect answers at once; before, it never returned.
    ASSERT_EQ(attempt.wait_for(60s), std::future_status::ready);
    EXPECT_FALSE(attempt.get());
}

// In a shared folder (/tmp without XDG_RUNTIME_DIR) anyone can create discord-ipc-0: a socket
// served by another user never hears what this user is doing; the next one of this user does.
TEST(DiscordIpc, ASocketOfAnotherUserIsPassedOver)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to serve a socket as another user";
    // Opened to everyone on the next line, because the child creates its socket here as a
    // different user.
    test::TempDir dir;
    ::chmod(dir.path().c_str(), 0777);
    // The child writes one byte here once it listens, so the parent does not look for the socket
    // too early.
    int ready[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    pid_t const child = ::fork();
    ASSERT_GE(child, 0);
    // The group is changed first, since a process that has given up its root user id may no longer
    // change its group. The child leaves by _exit so that exit handlers inherited from the test
    // program do not run in it.
    if (child == 0) {
        // Another user ("nobody") listens on discord-ipc-0 and accepts whatever comes.
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)
            ::_exit(1);
        int const fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::string const path = (dir.path() / "discord-ipc-0").string();
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0)
            ::_exit(1);
        char const byte = 1;
        (void)::write(ready[1], &byte, 1);
        for (;;) {
            int const peer = ::accept(fd, nullptr, nullptr);
            char buffer[256];
            while (peer >= 0 && ::read(peer, buffer, sizeof buffer) > 0) { }
            if (peer >= 0)
                ::close(peer);
        }
    }
    ::close(ready[1]);
    char byte = 0;
    // The parent has closed its own write end, so if the child gives up early this read returns 0
    // and the test fails instead of waiting for a byte that never comes.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);

    auto const pipe = platform::DiscordPipe::connect({dir.path()}, nullptr, std::chrono::steady_clock::now() + 5s);
    ASSERT_FALSE(pipe.has_value());
    // The pipe is asked directly because its error tells the cases apart: EPERM means a socket was
    // found and refused, not that none was there.
    EXPECT_EQ(pipe.error().code, EPERM);

    // The user's own socket further along is found.
    test::TempDir own;
    FakeDiscord discord(own.path(), [](int fd) {
        FakeDiscord::read_frame(fd);
        FakeDiscord::send_frame(fd, DiscordOpcode::Frame, R"({"evt":"READY"})");
    });
    auto options = options_for(own);
    // The other user's folder comes first, so a session can only come from passing over it and
    // going on to the second.
    options.folders = {dir.path(), own.path()};
    EXPECT_TRUE(DiscordIpcSession::connect(options));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

// Closing never waits on a peer that stopped answering: the exchange in progress is cut short
// once the exit bound has passed, long before its own deadline.
TEST(PresenceWorker, ExitIsBoundedWhateverThePeerDoes)
{
    test::TempDir dir;
    // Fulfilled once the peer has read the activity, so the worker is known to be waiting for a
    // reply when the block below ends.
    std::promise<void> activity_sent;
    std::atomic<bool> done = false;
    FakeDiscord discord(dir.path(), [&](int fd) {
        FakeDiscord::read_frame(fd);
        FakeDiscord::send_frame(fd, DiscordOpcode::Frame, R"({"evt":"READY"})");
        FakeDiscord::read_frame(fd);
        activity_sent.set_value();
        while (!done)
            std::this_thread::sleep_for(5ms);
    });
    auto options = options_for(dir);
    options.exchange_timeout = std::chrono::hours(1);
    PresenceQueue queue;
    auto const started = std::chrono::steady_clock::now();
    {
        PresenceWorker worker(
            queue,
            [options](std::shared_ptr<platform::Interrupt> const& interrupt) {
                // The worker's interrupt has to reach the session's options, since it is what lets
                // the worker cut short an exchange that is blocked on the socket.
                auto o = options;
                o.interrupt = interrupt;
                return std::unique_ptr<DiscordSession>(DiscordIpcSession::connect(o));
            },
            50ms);
        queue.push(PresenceMessage{Activity{"d", "s", "c"}});
        activity_sent.get_future().wait();
    }
    // Set only after the worker is gone, so the peer stays connected and silent through the whole
    // exit. The peer's destructor then needs it to join the script.
    done = true;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::minutes(1));
}
