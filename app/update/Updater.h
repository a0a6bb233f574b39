#pragma once

// Self-update from a signed manifest: check, download and verify in the background, install
// once the window has closed.

#include "app/update/Minisign.h"
#include "app/update/SemVer.h"
#include "core/api/HttpTransport.h"

#include <atomic>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace bkf {

// A failure of the self-update: the stage of the log line ("could not build the updater",
// "check failed", "download failed", "install failed") and what went wrong.
struct UpdateError {
    std::string_view stage;
    std::string detail;
};

inline constexpr std::string_view kUpdateBuildStage = "could not build the updater";
inline constexpr std::string_view kUpdateCheckStage = "check failed";
inline constexpr std::string_view kUpdateDownloadStage = "download failed";
inline constexpr std::string_view kUpdateInstallStage = "install failed";

struct UpdaterConfig {
    std::string endpoint;
    // Base64 of the minisign public-key file.
    std::string public_key;
    std::string current_version;
    // "linux-x86_64" or "windows-x86_64".
    std::string platform;
    std::chrono::milliseconds check_timeout{12000};
    std::chrono::milliseconds download_timeout{std::chrono::minutes(10)};
    std::size_t max_installer_bytes = 512u << 20;
    // The manifest and the installers come over https only; plain http is for tests and debug
    // builds against a service on this machine.
    bool allow_plain_http = false;
};

struct UpdateDescription {
    std::string version;
    std::string notes;
    std::string pub_date;
    std::string url;
    std::string signature;  // Base64 of the minisign signature file
};

// The verified installer, held until exit.
struct PendingUpdate {
    std::mutex mutex;
    std::optional<std::pair<UpdateDescription, std::string>> value;

    void store(UpdateDescription description, std::string bytes);
    std::optional<std::pair<UpdateDescription, std::string>> take();
};

// Where and how an update is installed on this machine.
class UpdateInstaller {
public:
    virtual ~UpdateInstaller() = default;
    // Whether this install can replace itself (an AppImage on Linux; the installer on Windows).
    virtual bool can_install() const = 0;
    virtual std::expected<void, UpdateError> install(UpdateDescription const& description, std::string const& bytes) = 0;
};

// Replaces the AppImage named by $APPIMAGE atomically: written beside it, made executable, renamed.
class AppImageInstaller final : public UpdateInstaller {
public:
    explicit AppImageInstaller(std::optional<std::string> appimage_path)
        : m_path(std::move(appimage_path))
    {
    }
    bool can_install() const override { return m_path.has_value() && !m_path->empty(); }
    std::expected<void, UpdateError> install(UpdateDescription const& description, std::string const& bytes) override;

private:
    std::optional<std::string> m_path;
};

class Updater {
public:
    using Log = std::function<void(std::string_view stage, std::string_view detail)>;

    // Fails when the configuration cannot be used (no public key, for example). Requests go
    // through `transport`, or a transport of the updater's own when none is given.
    static std::expected<std::unique_ptr<Updater>, UpdateError>
    create(UpdaterConfig config, std::shared_ptr<std::atomic<bool>> cancel, std::shared_ptr<HttpTransport> transport = nullptr);

    // Nothing when no strictly newer release is published for this platform.
    std::expected<std::optional<UpdateDescription>, UpdateError> check();
    // The installer's bytes, returned only once their signature matched the configured key.
    std::expected<std::string, UpdateError> download(UpdateDescription const& description);

private:
    Updater(UpdaterConfig config, MinisignKey key, std::shared_ptr<HttpTransport> transport,
            std::shared_ptr<std::atomic<bool>> cancel);
    enum class Fetched { Manifest, Installer };
    std::expected<std::string, std::string> fetch(std::string url, Fetched what) const;

    UpdaterConfig m_config;
    MinisignKey m_key;
    std::shared_ptr<HttpTransport> m_transport;
    std::shared_ptr<std::atomic<bool>> m_cancel;
};

// The trusted comment of a release's signature must name the release: "version:1.2.3",
// "file:NAME" and "platform:linux-x86_64" among its fields (separated by spaces or tabs), the
// version the manifest offers, the file name the download URL ends in and the platform this
// launcher runs on. An old installer signed for another version cannot be offered again under
// a new version number, nor another system's installer at this system's entry.
std::expected<void, std::string> check_signed_release(std::string_view trusted_comment, UpdateDescription const& description,
                                                      std::string_view platform);

// The release a manifest publishes for a platform when it is strictly newer than `current`;
// nothing when there is none; an error for a manifest that cannot be read.
std::expected<std::optional<UpdateDescription>, std::string> read_update_manifest(std::string_view text, std::string_view current,
                                                                                  std::string_view platform);

// The background task: build, check, download, hold. Each failure is one log call.
void run_update_check(UpdaterConfig config, UpdateInstaller const& installer, PendingUpdate& pending,
                      std::shared_ptr<std::atomic<bool>> cancel, Updater::Log const& log,
                      std::shared_ptr<HttpTransport> transport = nullptr);

// The exit step: install what is held, if anything.
void install_at_exit(PendingUpdate& pending, UpdateInstaller& installer, Updater::Log const& log);

// "updater: " + stage + ": " + detail on standard error, only while the debug flag is set.
Updater::Log debug_updater_log(std::function<bool()> debug);

}  // namespace bkf
