#include "app/update/Updater.h"
#include "app/lib/ExitStep.h"

#include "tests/support/AppHarness.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sodium.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif
#include <thread>

using namespace bkf;
using namespace std::chrono_literals;

namespace {

// The length libsodium reports includes the terminating zero byte, which is cut off again: three
// input bytes give a length of 5 and a string of 4 characters.
std::string base64(std::string_view bytes)
{
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<unsigned char const*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);
    return out;
}

// A minisign key pair made for the test, and signatures in minisign's file format.
struct TestKey {
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    // Each TestKey has this same id unless a test changes it. Two keys therefore differ only in
    // their key material, and a signature by the other one passes the id comparison and must fail
    // in the cryptographic check.
    std::string key_id = std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8);
    // What the release signing command puts in the trusted comment.
    std::string trusted = "timestamp:1765760000\tversion:1.0.0\tfile:i\tplatform:linux-x86_64";

    // libsodium must be initialised before its other functions are used. sodium_init() returns 1
    // when that was done before, so a second TestKey still passes the check for 0 or more.
    TestKey()
    {
        EXPECT_GE(sodium_init(), 0);
        crypto_sign_keypair(pk, sk);
    }
    // The encoded part is the two letters "Ed", the 8-byte key id and the 32-byte public key, 42
    // bytes in all.
    std::string key_file() const
    {
        return "untrusted comment: test key\n" + base64("Ed" + key_id + std::string(reinterpret_cast<char const*>(pk), sizeof pk))
            + "\n";
    }
    // Builds the four lines of a signature file: untrusted comment, signature, trusted comment,
    // global signature. With prehashed, the 64-byte BLAKE2b hash is signed and marked "ED";
    // otherwise the file's own bytes are signed and marked "Ed". id_override changes only the id
    // written in the file, and break_global damages only the last signature, so a test can spoil
    // one part while the others stay right.
    std::string sign(std::string_view file, bool prehashed = true, std::string const& id_override = "",
                     bool break_global = false) const
    {
        std::string message(file);
        if (prehashed) {
            unsigned char hash[64];
            crypto_generichash(hash, sizeof hash, reinterpret_cast<unsigned char const*>(file.data()), file.size(), nullptr, 0);
            message.assign(reinterpret_cast<char*>(hash), sizeof hash);
        }
        unsigned char sig[crypto_sign_BYTES];
        crypto_sign_detached(sig, nullptr, reinterpret_cast<unsigned char const*>(message.data()), message.size(), sk);
        std::string const sig_bytes(reinterpret_cast<char*>(sig), sizeof sig);
        // The global signature covers the first signature followed by the trusted comment. That
        // ties the comment to this file: a changed version or platform in it no longer verifies.
        std::string const global_message = sig_bytes + trusted;
        unsigned char global[crypto_sign_BYTES];
        crypto_sign_detached(global, nullptr, reinterpret_cast<unsigned char const*>(global_message.data()),
                             global_message.size(), sk);
        if (break_global)
            global[0] ^= 1;
        return "untrusted comment: signature from minisign secret key\n"
            + base64((prehashed ? "ED" : "Ed") + (id_override.empty() ? key_id : id_override) + sig_bytes)
            + "\ntrusted comment: " + trusted + "\n" + base64(std::string(reinterpret_cast<char*>(global), sizeof global)) + "\n";
    }
};

struct Logged {
    std::vector<std::string> lines;
    // The returned function keeps a pointer to this object, so the Logged must stay in place and
    // outlive each user of its log.
    Updater::Log log()
    {
        return [this](std::string_view stage, std::string_view detail) {
            lines.push_back(std::string(stage) + ": " + std::string(detail));
        };
    }
};

// Keeps the bytes it is handed and touches no file, so the download tests can check that nothing
// reached the installing step.
class FixedInstaller final : public UpdateInstaller {
public:
    bool can_install() const override { return true; }
    std::expected<void, UpdateError> install(UpdateDescription const&, std::string const& bytes) override
    {
        installed.push_back(bytes);
        return {};
    }
    std::vector<std::string> installed;
};

// The signature file contains line breaks, so it goes into the JSON as base64; version and url are
// inserted unescaped and must not contain quotes or backslashes. The Windows entry is filler, as
// the tests that use this manifest run as linux-x86_64.
std::string manifest(std::string const& version, std::string const& url, std::string const& signature)
{
    return R"({"version":")" + version
        + R"(","notes":"Fixes","pub_date":"2026-12-01T00:00:00Z","platforms":{"linux-x86_64":{"url":")" + url
        + R"(","signature":")" + base64(signature) + R"("},"windows-x86_64":{"url":"x","signature":"y"}}})";
}

UpdaterConfig config_for(test::LoopbackServer const& server, TestKey const& key, std::string version = "0.1.0")
{
    UpdaterConfig c;
    c.endpoint = server.origin() + "/updates/latest.json";
    // The whole key file, comment line included, is encoded once more, so the key inside it is
    // base64 within base64.
    c.public_key = base64(key.key_file());
    c.current_version = std::move(version);
    c.platform = "linux-x86_64";
    c.allow_plain_http = true;
    return c;
}

}  // namespace

TEST(SemVer, ParsesAndOrders)
{
    EXPECT_TRUE(SemVer::parse("v1.2.3"));
    EXPECT_FALSE(SemVer::parse("1.2"));
    EXPECT_FALSE(SemVer::parse("01.2.3"));
    EXPECT_FALSE(SemVer::parse("1.2.3-"));
    // Dereferences without a check, so it is only for texts that parse.
    auto v = [](char const* s) { return *SemVer::parse(s); };
    EXPECT_LT(v("0.1.0"), v("0.1.1"));
    // Parts compare as numbers: 10 is above 9, although "10" sorts before "9" as text. The same
    // holds for pre-release parts, as in alpha.2 and alpha.10 below.
    EXPECT_LT(v("0.9.9"), v("0.10.0"));
    EXPECT_LT(v("1.0.0-rc.1"), v("1.0.0"));
    EXPECT_LT(v("1.0.0-alpha"), v("1.0.0-alpha.1"));
    EXPECT_LT(v("1.0.0-alpha.2"), v("1.0.0-alpha.10"));
    // A numeric pre-release part ranks below one with letters, and a pre-release ranks below its
    // release.
    EXPECT_LT(v("1.0.0-2"), v("1.0.0-alpha"));
    // Build metadata and a leading v do not take part in the comparison.
    EXPECT_EQ(v("1.0.0+build.5"), v("v1.0.0"));
    // A version may end up in a file name: only letters, digits, ".", "-" and "+" pass.
    // Numeric pre-release identifiers carry no leading zeros; in build metadata they may.
    for (char const* bad : {"1.0.0-01", "1.0.0-alpha.00", "1.0.0-rc.007"})
        EXPECT_FALSE(SemVer::parse(bad)) << bad;
    // The leading zero in 0a is allowed because the letter makes that part text and not a number;
    // 001 is allowed because it is build metadata.
    EXPECT_TRUE(SemVer::parse("1.0.0-0.0a+001"));
    EXPECT_LT(v("1.0.0-2"), v("1.0.0-10"));
    for (char const* bad : {"1.0.0+../../x", "1.0.0+a/b", "1.0.0+", "1.0.0+a..b", "1.0.0-a\nb", "1.0.0+\x01", "1.0.0-\xc3\xa9"})
        EXPECT_FALSE(SemVer::parse(bad)) << bad;
}

TEST(Minisign, VerifiesBothFormsAndRejectsForgeries)
{
    TestKey key;
    TestKey other;
    auto const public_key = *parse_minisign_key(key.key_file());
    std::string const file = "the installer bytes";
    for (bool prehashed : {true, false}) {
        auto sig = parse_minisign_signature(key.sign(file, prehashed));
        ASSERT_TRUE(sig.has_value());
        EXPECT_TRUE(verify_minisign(public_key, *sig, file).has_value());
        EXPECT_FALSE(verify_minisign(public_key, *sig, file + "!").has_value());
    }
    EXPECT_EQ(verify_minisign(public_key, *parse_minisign_signature(key.sign(file, true, "XXXXXXXX")), file).error(),
              "signed with another key");
    // The signature over the file is still right here; one flipped bit in the global signature
    // alone must be enough for refusal.
    EXPECT_FALSE(verify_minisign(public_key, *parse_minisign_signature(key.sign(file, true, "", true)), file).has_value());
    // Both keys carry the same id, so this refusal comes from the signature itself and not from
    // the id comparison above.
    EXPECT_FALSE(verify_minisign(public_key, *parse_minisign_signature(other.sign(file)), file).has_value());
    EXPECT_FALSE(parse_minisign_signature("garbage").has_value());
    // AAAA is valid base64 but decodes to three bytes, too few for a key.
    EXPECT_FALSE(parse_minisign_key("untrusted comment: x\nAAAA\n").has_value());
}

// The AppImage that replaces itself, and file modes, as Linux has them.
#ifndef _WIN32
TEST(Updater, NewerReleaseIsDownloadedVerifiedAndInstalledAtExit)
{
    TestKey key;
    test::LoopbackServer server;
    std::string const installer = std::string(200000, 'A') + "new launcher";
    // Must be set before the manifest is requested, because the handler signs with the comment as
    // it stands then. The fields are parted by spaces here and by tabs in the default comment, and
    // both are accepted. The manifest says v0.2.0 and the comment 0.2.0, which count as the same
    // version.
    key.trusted = "timestamp:1765760000 version:0.2.0 file:launcher.AppImage platform:linux-x86_64";
    server.http().Get("/updates/latest.json", [&](auto const&, auto& res) {
        res.set_content(manifest("v0.2.0", server.origin() + "/dl/launcher.AppImage", key.sign(installer)), "application/json");
    });
    server.http().Get("/dl/launcher.AppImage",
                      [&](auto const&, auto& res) { res.set_content(installer, "application/octet-stream"); });

    test::TempDir dir;
    test::write_file(dir / "Brackenfield.AppImage", "old launcher");
    AppImageInstaller appimage((dir / "Brackenfield.AppImage").string());
    PendingUpdate pending;
    Logged logged;
    run_update_check(config_for(server, key), appimage, pending, std::make_shared<std::atomic<bool>>(false), logged.log());
    // An update that succeeds logs nothing. The message after << is evaluated only when the check
    // fails, so front() is not called on an empty list.
    EXPECT_TRUE(logged.lines.empty()) << logged.lines.front();
    install_at_exit(pending, appimage, logged.log());
    EXPECT_EQ(test::read_file(dir / "Brackenfield.AppImage"), installer);
    struct stat info { };
    ASSERT_EQ(stat((dir / "Brackenfield.AppImage").c_str(), &info), 0);
    EXPECT_TRUE(info.st_mode & S_IXUSR);
    // install_at_exit has taken the update out, so a second exit step would find nothing to
    // install.
    EXPECT_FALSE(pending.take().has_value());
}

// The update is written through a file of the installer's own: a link placed beside the
// AppImage under a name an attacker can guess is never followed, and nothing is left behind.
TEST(Updater, InstallingNeverWritesThroughALinkAndLeavesNothingBehind)
{
    test::TempDir dir;
    test::write_file(dir / "Brackenfield.AppImage", "old launcher");
    test::write_file(dir / "victim", "precious");
    for (auto const* guess : {"Brackenfield.AppImage.update-0.2.0", "Brackenfield.AppImage.update-0.2.0.tmp"})
        std::filesystem::create_symlink(dir / "victim", dir / guess);
    AppImageInstaller appimage((dir / "Brackenfield.AppImage").string());
    // install() is called directly, with no download and no signature: only the way the file is
    // written is under test.
    ASSERT_TRUE(appimage.install(UpdateDescription{"0.2.0", "", "", "https://x/launcher.AppImage", ""}, "new launcher"));
    EXPECT_EQ(test::read_file(dir / "Brackenfield.AppImage"), "new launcher");
    EXPECT_EQ(test::read_file(dir / "victim"), "precious");
    struct stat info { };
    ASSERT_EQ(stat((dir / "victim").c_str(), &info), 0);
    // The victim's mode is checked as well as its content: setting the execute bit through a link
    // would leave the bytes unchanged.
    EXPECT_FALSE(info.st_mode & S_IXUSR);
    ASSERT_EQ(stat((dir / "Brackenfield.AppImage").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755u);
    std::size_t entries = 0;
    for ([[maybe_unused]] auto const& entry : std::filesystem::directory_iterator(dir.path()))
        ++entries;
    // The four entries are the AppImage, the victim and the two links. A temporary file left
    // behind would make five.
    EXPECT_EQ(entries, 4u);
}

#endif

// The manifest offers 0.1.0, which is also the running version in config_for. The request count
// shows that the comparison stops the update before the download, not merely before the
// installation.
TEST(Updater, EqualVersionDownloadsNothingAndSaysNothing)
{
    TestKey key;
    test::LoopbackServer server;
    server.http().Get("/updates/latest.json", [&](auto const&, auto& res) {
        res.set_content(manifest("0.1.0", server.origin() + "/dl/x", key.sign("x")), "application/json");
    });
    FixedInstaller installer;
    PendingUpdate pending;
    Logged logged;
    run_update_check(config_for(server, key), installer, pending, std::make_shared<std::atomic<bool>>(false), logged.log());
    EXPECT_TRUE(logged.lines.empty());
    EXPECT_EQ(server.count("/dl/x"), 0u);
    install_at_exit(pending, installer, logged.log());
    EXPECT_TRUE(installer.installed.empty());
}

TEST(Updater, UnverifiedDownloadsAreDiscarded)
{
    TestKey key;
    TestKey stranger;
    std::string const real = "real installer";
    struct Case {
        std::string served;
        std::string signature;
        char const* why;
    };
    auto signed_for = [&](std::string trusted) {
        // The copy keeps the key pair, so the result is correctly signed and only what the trusted
        // comment says is wrong. Such cases pass the signature check and must be refused by
        // comparing the comment with the offered release.
        TestKey replayed = key;
        replayed.trusted = std::move(trusted);
        return replayed.sign(real);
    };
    std::vector<Case> const cases = {
        {real + " tampered", key.sign(real), "tampered installer"},
        {real, key.sign(real, true, "ZZZZZZZZ"), "wrong key id"},
        {real, key.sign(real, true, "", true), "bad global signature"},
        {real, stranger.sign(real), "another key"},
        // Signed by the right key, but for an older release: offered again under a new number.
        {real, signed_for("timestamp:1765760000\tversion:0.9.0\tfile:i\tplatform:linux-x86_64"), "an old release replayed"},
        {real, signed_for("timestamp:1765760000\tfile:i\tplatform:linux-x86_64"), "no version named"},
        {real, signed_for("version:1.0.0\tfile:other.AppImage\tplatform:linux-x86_64"), "another file"},
        // The release's rightly signed installer of another system, offered at this one's entry.
        {real, signed_for("version:1.0.0\tfile:i\tplatform:windows-x86_64"), "another platform"},
        {real, signed_for("version:1.0.0\tfile:i"), "no platform named"},
    };
    for (auto const& c : cases) {
        test::LoopbackServer server;
        server.http().Get("/updates/latest.json", [&](auto const&, auto& res) {
            // Each case is offered as version 1.0.0, file i, for linux-x86_64. A trusted comment
            // has to agree with all three, and leaving out the version or platform is refused just
            // like a wrong one.
            res.set_content(manifest("1.0.0", server.origin() + "/dl/i", c.signature), "application/json");
        });
        server.http().Get("/dl/i", [&](auto const&, auto& res) { res.set_content(c.served, "application/octet-stream"); });
        FixedInstaller installer;
        PendingUpdate pending;
        Logged logged;
        run_update_check(config_for(server, key), installer, pending, std::make_shared<std::atomic<bool>>(false), logged.log());
        ASSERT_EQ(logged.lines.size(), 1u) << c.why;
        EXPECT_TRUE(logged.lines[0].starts_with("download failed: ")) << logged.lines[0];
        // One request shows that the installer was really fetched and then refused, and that a
        // refused download is not tried again.
        EXPECT_EQ(server.count("/dl/i"), 1u) << c.why;
        install_at_exit(pending, installer, logged.log());
        EXPECT_TRUE(installer.installed.empty()) << c.why;
    }
}

TEST(Updater, FailuresAreLoggedByStage)
{
    TestKey key;
    // The server is gone when the inner block ends, which leaves a port number where a connection
    // is refused.
    int port = 0;
    {
        test::LoopbackServer gone;
        port = gone.port();
    }
    UpdaterConfig offline;
    offline.endpoint = "http://127.0.0.1:" + std::to_string(port) + "/updates/latest.json";
    offline.public_key = base64(key.key_file());
    offline.current_version = "0.1.0";
    offline.platform = "linux-x86_64";
    offline.allow_plain_http = true;
    FixedInstaller installer;
    PendingUpdate pending;
    Logged logged;
    // The closing flag may be null, as in the checks of this test.
    run_update_check(offline, installer, pending, nullptr, logged.log());
    ASSERT_EQ(logged.lines.size(), 1u);
    EXPECT_TRUE(logged.lines[0].starts_with("check failed: "));

    // Outside tests and debug builds an update comes over https only.
    UpdaterConfig plain = offline;
    plain.allow_plain_http = false;
    logged.lines.clear();
    run_update_check(plain, installer, pending, nullptr, logged.log());
    EXPECT_EQ(
        logged.lines,
        std::vector<std::string>{"could not build the updater: the update endpoint is not an https URL: " + offline.endpoint});

    UpdaterConfig unkeyed = offline;
    // Plain http stays allowed in this copy, so the missing key is the only reason left for the
    // refusal.
    unkeyed.public_key = "";
    logged.lines.clear();
    run_update_check(unkeyed, installer, pending, nullptr, logged.log());
    EXPECT_EQ(logged.lines, std::vector<std::string>{"could not build the updater: no update public key is configured"});

    test::LoopbackServer server;
    // No handler exists for /dl/missing, so the server answers 404 and the failure belongs to the
    // download stage, not to the check.
    server.http().Get("/updates/latest.json", [&](auto const&, auto& res) {
        res.set_content(manifest("2.0.0", server.origin() + "/dl/missing", key.sign("x")), "application/json");
    });
    logged.lines.clear();
    run_update_check(config_for(server, key), installer, pending, nullptr, logged.log());
    EXPECT_EQ(logged.lines, std::vector<std::string>{"download failed: Download request failed with status: 404"});

    // Nothing published for this platform.
    test::LoopbackServer windows_only;
    windows_only.http().Get("/updates/latest.json", [](auto const&, auto& res) {
        res.set_content(R"({"version":"9.0.0","platforms":{"windows-x86_64":{"url":"x","signature":"y"}}})", "application/json");
    });
    logged.lines.clear();
    // Version 9.0.0 is newer, but without an entry for linux-x86_64 this counts as no update: no
    // log line and nothing pending.
    run_update_check(config_for(windows_only, key), installer, pending, nullptr, logged.log());
    EXPECT_TRUE(logged.lines.empty());
    EXPECT_FALSE(pending.take().has_value());
}

TEST(Updater, ClosingDuringTheDownloadInstallsNothing)
{
    TestKey key;
    test::LoopbackServer server;
    std::atomic<bool> streaming = false;
    server.http().Get("/updates/latest.json", [&](auto const&, auto& res) {
        res.set_content(manifest("3.0.0", server.origin() + "/dl/slow", key.sign("x")), "application/json");
    });
    server.http().Get("/dl/slow", [&](auto const&, auto& res) {
        // The provider keeps asking to be called again and never marks the body as finished, so
        // the download cannot complete by itself while the test closes.
        res.set_chunked_content_provider("application/octet-stream", [&](size_t, httplib::DataSink& sink) {
            streaming = true;
            sink.write("xxxx", 4);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return true;
        });
    });
    FixedInstaller installer;
    PendingUpdate pending;
    Logged logged;
    auto closing = std::make_shared<std::atomic<bool>>(false);
    std::thread check([&] { run_update_check(config_for(server, key), installer, pending, closing, logged.log()); });
    // Waits until the body has started, so that closing falls in the middle of the transfer and
    // not before the request.
    while (!streaming)
        std::this_thread::yield();
    closing->store(true);
    // Runs while the check may still be working on its own thread, as at a real exit. The results
    // are read only after join(), when no other thread can change them.
    install_at_exit(pending, installer, logged.log());
    check.join();
    EXPECT_TRUE(installer.installed.empty());
    EXPECT_FALSE(pending.take().has_value());
}

// Keys and signatures made by Debian's minisign itself.
TEST(Minisign, AcceptsWhatMinisignWrites)
{
    if (std::system("command -v minisign >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "minisign is not installed";
    test::TempDir dir;
    test::write_file(dir / "installer", std::string(70000, 'z'));
    std::string const cd = "cd '" + dir.path().string() + "' && ";
    // -W makes a key without a password, so minisign does not stop to ask for one.
    ASSERT_EQ(std::system((cd + "minisign -G -W -p key.pub -s key.sec >/dev/null 2>&1").c_str()), 0);
    // The release signing command of the README.
    ASSERT_EQ(std::system((cd
                           + "minisign -S -s key.sec -m installer -t 'version:1.2.3 file:installer platform:linux-x86_64' "
                             ">/dev/null 2>&1")
                              .c_str()),
              0);
    auto key = parse_minisign_key(test::read_file(dir / "key.pub"));
    auto sig = parse_minisign_signature(test::read_file(dir / "installer.minisig"));
    ASSERT_TRUE(key && sig);
    EXPECT_EQ(sig->trusted_comment, "version:1.2.3 file:installer platform:linux-x86_64");
    EXPECT_TRUE(verify_minisign(*key, *sig, test::read_file(dir / "installer")).has_value());
    // The file name is compared with the last part of the URL's path, without the query:
    // /dl/installer?x=1 gives installer. The leading v of the version is ignored here too.
    EXPECT_TRUE(check_signed_release(
        sig->trusted_comment, UpdateDescription{"v1.2.3", "", "", "https://get.example/dl/installer?x=1", ""}, "linux-x86_64"));
    // The same valid comment is held against another version and then another platform; each
    // difference alone is enough for refusal.
    EXPECT_FALSE(check_signed_release(
        sig->trusted_comment, UpdateDescription{"1.2.4", "", "", "https://get.example/dl/installer", ""}, "linux-x86_64"));
    EXPECT_FALSE(check_signed_release(
        sig->trusted_comment, UpdateDescription{"1.2.3", "", "", "https://get.example/dl/installer", ""}, "windows-x86_64"));
    EXPECT_FALSE(verify_minisign(*key, *sig, test::read_file(dir / "installer") + "x").has_value());
}

TEST(Updater, LogsOnlyWithTheDebugFlag)
{
    bool debug = false;
    // The flag is asked at each call, not once when the log is made, so debugging can be switched
    // on while the program runs. The exact comparison below also shows that the first line was
    // dropped and not held back.
    auto log = debug_updater_log([&] { return debug; });
    testing::internal::CaptureStderr();
    log("check failed", "quiet");
    debug = true;
    log("check failed", "could not reach the host");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "updater: check failed: could not reach the host\n");
}

// The update check's look-up of its host may hang for minutes (a resolver that never answers):
// the service's commands go on answering all the while, and closing does not wait for it.
// Runs where the system's resolver never answers (tests/smoke/dns_blackhole.sh).
TEST(Updater, AHangingLookupOfTheUpdateHostHoldsNoCommand)
{
    if (!std::getenv("BKF_TEST_DNS_BLACKHOLE"))
        GTEST_SKIP() << "needs a resolver that never answers (tests/smoke/dns_blackhole.sh)";
    test::AppHarness app;
    app.server.http().Get("/v2/status",
                          [](auto const&, auto& res) { res.set_content(R"({"status":"ok"})", "application/json"); });
    TestKey key;
    UpdaterConfig config;
    config.endpoint = "https://updates.hangs-forever.example/latest.json";
    config.public_key = base64(key.key_file());
    config.current_version = "0.1.0";
    config.platform = "linux-x86_64";
    // Short enough to have passed well before the commands below are sent, which leaves only the
    // look-up hanging.
    config.check_timeout = 300ms;
    ExitStep exit(config);
    exit.start_background_work(*app.state);
    // Long after the check's own time-out, while its look-up still hangs.
    std::this_thread::sleep_for(1s);
    for (int i = 0; i < 3; ++i) {
        auto const started = std::chrono::steady_clock::now();
        app.ok("get_status");
        // The bound is wide on purpose: it tells an answer from a wait on the resolver and does
        // not measure speed.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << "get_status " << i;
    }
    auto const closing = std::chrono::steady_clock::now();
    exit.stop_background_work();
    app.state->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - closing, 5s);
}
