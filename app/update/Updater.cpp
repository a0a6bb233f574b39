/*
 * Finds, downloads, verifies and installs a newer release of the launcher. run_update_check builds
 * an Updater, fetches the manifest, and downloads the installer when a newer version exists for
 * this platform and can be installed here. The bytes are returned only after their signature and
 * its trusted comment have been checked, and then wait in PendingUpdate until install_at_exit
 * takes them. Inner helpers report plain text, which at_stage labels with the step that failed;
 * the two outer functions log such errors and return nothing.
 */
#include "app/update/Updater.h"

#include "core/Try.h"
#include "core/api/HttpTransport.h"
#include "core/json/Record.h"
#include "platform/DurableFile.h"

#include <cstdio>
#include <filesystem>
#include <map>

namespace bkf {

namespace {

// The signature is the whole text of a minisign signature file, encoded once more as Base64;
// download() undoes that outer layer.
struct PlatformEntry {
    std::string url;
    std::string signature;
};

// The version is kept as written, so a leading "v" may still be there. The platforms are keyed by
// the name that read_update_manifest looks up.
struct Manifest {
    std::string version;
    std::string notes;
    std::string pub_date;
    std::map<std::string, PlatformEntry> platforms;
};

std::expected<Manifest, std::string> decode_manifest(std::string_view text);

}  // namespace

}  // namespace bkf

namespace bkf::json {

// Stands between the types and the body of decode_manifest because a specialization must be
// declared before the first use that would instantiate the general template.
template <>
struct RecordTraits<PlatformEntry> {
    using R = PlatformEntry;
    static constexpr std::string_view name = "PlatformEntry";
    static constexpr auto fields = std::tuple{
        field<R>("url", &R::url, Requirement::Required),
        field<R>("signature", &R::signature, Requirement::Required),
    };
};

}  // namespace bkf::json

namespace bkf {

namespace {

// Only the version is indispensable. Notes or a date that are missing or not strings stay empty,
// and without a platforms object the map is empty, which later reads as no update. Strings are
// copied because the parsed views point into the JSON document's memory.
std::expected<Manifest, std::string> decode_manifest(std::string_view text)
{
    auto root = json::parse(text);
    if (!root)
        return std::unexpected("manifest is not JSON: " + root.error().message);
    simdjson::dom::object object;
    if (root->get(object) != simdjson::SUCCESS)
        return std::unexpected(std::string("manifest is not an object"));
    Manifest m;
    std::string_view version;
    if (object["version"].get(version) != simdjson::SUCCESS)
        return std::unexpected(std::string("manifest has no version"));
    m.version = std::string(version);
    std::string_view s;
    if (object["notes"].get(s) == simdjson::SUCCESS)
        m.notes = std::string(s);
    if (object["pub_date"].get(s) == simdjson::SUCCESS)
        m.pub_date = std::string(s);
    simdjson::dom::object platforms;
    if (object["platforms"].get(platforms) == simdjson::SUCCESS) {
        for (auto [key, value] : platforms) {
            PlatformEntry entry;
            // One entry that does not decode fails the whole manifest, even when it belongs to
            // another platform.
            if (auto r = json::decode_value(value, entry); !r)
                return std::unexpected("manifest entry " + std::string(key) + ": " + r.error().message);
            m.platforms.emplace(std::string(key), std::move(entry));
        }
    }
    return m;
}

// The stage's error for a lower-level failure's text.
template <class T>
std::expected<T, UpdateError> at_stage(std::string_view stage, std::expected<T, std::string> result)
{
    if (!result)
        return std::unexpected(UpdateError{stage, std::move(result.error())});
    // A void result has no value to move out, so it needs a branch of its own.
    if constexpr (std::is_void_v<T>)
        return {};
    else
        return std::move(*result);
}

}  // namespace

// Replaces an update stored earlier, so at most one is held.
void PendingUpdate::store(UpdateDescription description, std::string bytes)
{
    std::lock_guard lock(mutex);
    value = std::pair{std::move(description), std::move(bytes)};
}

std::optional<std::pair<UpdateDescription, std::string>> PendingUpdate::take()
{
    std::lock_guard lock(mutex);
    auto out = std::move(value);
    // An optional that has been moved from still counts as holding a value. Without the reset, a
    // second take() would return an emptied update instead of nothing.
    value.reset();
    return out;
}

// create() calls this once the configuration has passed its checks; nothing is checked again here.
Updater::Updater(UpdaterConfig config, MinisignKey key, std::shared_ptr<HttpTransport> transport,
                 std::shared_ptr<std::atomic<bool>> cancel)
    : m_config(std::move(config))
    , m_key(key)
    , m_transport(std::move(transport))
    , m_cancel(std::move(cancel))
{
}

// Fetches the manifest or the installer, which differ in time limit, size limit and error wording.
// The address is tested here as well as in create(), because the installer's comes from the
// manifest and not from the configuration.
std::expected<std::string, std::string> Updater::fetch(std::string url, Fetched what) const
{
    bool const installer = what == Fetched::Installer;
    if (!url.starts_with("https://") && !(m_config.allow_plain_http && url.starts_with("http://")))
        return std::unexpected("refused " + url + ": updates come over https only");
    HttpRequest request;
    request.url = std::move(url);
    request.user_agent = "Brackenfield-launcher/" + m_config.current_version;
    request.total_timeout = installer ? m_config.download_timeout : m_config.check_timeout;
    // The manifest may be at most 1,048,576 bytes (1 MiB); the installer's limit is configured.
    request.max_body_bytes = installer ? m_config.max_installer_bytes : std::size_t{1} << 20;
    request.cancel = m_cancel;
    HttpOutcome outcome = get_and_wait(*m_transport, std::move(request));
    if (auto* failure = std::get_if<TransportFailure>(&outcome))
        return std::unexpected(failure->timed_out ? "request timed out" : failure->detail);
    auto& response = std::get<HttpResponse>(outcome);
    if (response.status < 200 || response.status > 299) {
        if (installer)
            return std::unexpected("Download request failed with status: " + std::to_string(response.status));
        return std::unexpected("manifest request failed with status: " + std::to_string(response.status));
    }
    // A response can have a good status and still an incomplete body, so both body flags are
    // tested before the body is handed on.
    if (response.body_too_large)
        return std::unexpected(
            std::string(installer ? "the installer is larger than allowed" : "the manifest is larger than allowed"));
    if (response.body_failed)
        return std::unexpected(std::string("the transfer broke off"));
    return std::move(response.body);
}

// Makes every configuration check before any request is sent. A null transport means the system's
// own is created; passing one in replaces it.
std::expected<std::unique_ptr<Updater>, UpdateError>
Updater::create(UpdaterConfig config, std::shared_ptr<std::atomic<bool>> cancel, std::shared_ptr<HttpTransport> transport)
{
    auto const fail = [](std::string detail) { return std::unexpected(UpdateError{kUpdateBuildStage, std::move(detail)}); };
    if (config.public_key.empty())
        return fail("no update public key is configured");
    // The configured key is the Base64 of a whole key file, whose key line is Base64 again. This
    // removes the outer layer and parse_minisign_key the inner one.
    auto key_file = decode_base64(config.public_key);
    if (!key_file)
        return fail("the update public key is not Base64: " + key_file.error());
    auto key = TRY(at_stage(kUpdateBuildStage, parse_minisign_key(*key_file)));
    if (!config.endpoint.starts_with("https://") && !(config.allow_plain_http && config.endpoint.starts_with("http://")))
        return fail("the update endpoint is not an https URL: " + config.endpoint);
    // read_update_manifest treats an unreadable running version as "no update", so it is reported
    // here, where it can still be seen as an error.
    if (!SemVer::parse(config.current_version))
        return fail("the running version is not a semantic version: " + config.current_version);

    if (!transport) {
        auto own = create_system_transport();
        if (!own)
            return fail("the HTTP client could not be set up: " + own.error());
        transport = std::move(*own);
    }
    return std::unique_ptr<Updater>(new Updater(std::move(config), key, std::move(transport), std::move(cancel)));
}

// Tells three results apart: an error for a manifest that cannot be used, an empty optional when
// there is nothing to offer, and a description otherwise. A newer version without an entry for
// this platform counts as nothing to offer.
std::expected<std::optional<UpdateDescription>, std::string> read_update_manifest(std::string_view text, std::string_view current,
                                                                                  std::string_view platform)
{
    auto manifest = TRY(decode_manifest(text));
    auto const published = SemVer::parse(manifest.version);
    if (!published)
        return std::unexpected("the manifest's version is not a semantic version: " + manifest.version);
    auto const running = SemVer::parse(current);
    // Only a strictly newer version is offered. Running 1.4.0-rc.1, a published 1.4.0 qualifies;
    // running 1.4.0, neither 1.4.0 nor 1.4.0-rc.1 does.
    if (!running || !(*published > *running))
        return std::optional<UpdateDescription>();
    auto const entry = manifest.platforms.find(std::string(platform));
    if (entry == manifest.platforms.end())
        return std::optional<UpdateDescription>();
    return std::optional<UpdateDescription>(
        UpdateDescription{manifest.version, manifest.notes, manifest.pub_date, entry->second.url, entry->second.signature});
}

std::expected<std::optional<UpdateDescription>, UpdateError> Updater::check()
{
    auto body = TRY(at_stage(kUpdateCheckStage, fetch(m_config.endpoint, Fetched::Manifest)));
    return at_stage(kUpdateCheckStage, read_update_manifest(body, m_config.current_version, m_config.platform));
}

namespace {

std::string_view without_v(std::string_view version)
{
    if (!version.empty() && (version.front() == 'v' || version.front() == 'V'))
        version.remove_prefix(1);
    return version;
}

std::string_view url_file_name(std::string_view url)
{
    // The query and fragment go first, since they may contain slashes: "dir/app.AppImage?from=a/b"
    // gives "app.AppImage", not "b".
    url = url.substr(0, url.find_first_of("?#"));
    auto const slash = url.rfind('/');
    return slash == std::string_view::npos ? url : url.substr(slash + 1);
}

}  // namespace

// Ties a verified signature to the very release the manifest describes. It reads fields such as
// "version:1.2.0 file:app.AppImage" separated by a space or tab, so a value cannot contain either.
// Unknown fields are skipped, the last of a repeated field counts, and a missing one of the three
// is refused. Call it only after verify_minisign has succeeded on the comment.
std::expected<void, std::string> check_signed_release(std::string_view trusted_comment, UpdateDescription const& description,
                                                      std::string_view platform)
{
    std::optional<std::string_view> version;
    std::optional<std::string_view> file;
    std::optional<std::string_view> signed_platform;
    while (!trusted_comment.empty()) {
        auto const end = trusted_comment.find_first_of(" \t");
        std::string_view const field = trusted_comment.substr(0, end);
        if (field.starts_with("version:"))
            version = field.substr(8);
        else if (field.starts_with("file:"))
            file = field.substr(5);
        else if (field.starts_with("platform:"))
            signed_platform = field.substr(9);
        trusted_comment = end == std::string_view::npos ? std::string_view{} : trusted_comment.substr(end + 1);
    }
    // Without this, a manifest could announce 2.0.0 and deliver the correctly signed installer of
    // 1.0.0. The leading "v" is ignored on both sides, so "v2.0.0" matches "2.0.0".
    if (!version || without_v(*version) != without_v(description.version))
        return std::unexpected("the signature is not for version " + std::string(without_v(description.version)));
    std::string_view const name = url_file_name(description.url);
    if (!file || *file != name)
        return std::unexpected("the signature is not for the file " + std::string(name));
    // The URL comes from the unsigned manifest: without this, a release's installer for
    // another system, rightly signed, could be offered here under its own name.
    if (!signed_platform || *signed_platform != platform)
        return std::unexpected("the signature is not for " + std::string(platform));
    return {};
}

// The signature is decoded and parsed before the transfer, so a malformed one costs no download.
// The installer is held in memory as a whole, because verification needs all its bytes.
std::expected<std::string, UpdateError> Updater::download(UpdateDescription const& description)
{
    auto signature_file = decode_base64(description.signature);
    if (!signature_file)
        return std::unexpected(UpdateError{kUpdateDownloadStage, "the signature is not Base64: " + signature_file.error()});
    auto signature = TRY(at_stage(kUpdateDownloadStage, parse_minisign_signature(*signature_file)));
    auto bytes = TRY(at_stage(kUpdateDownloadStage, fetch(description.url, Fetched::Installer)));
    TRY(at_stage(kUpdateDownloadStage, verify_minisign(m_key, signature, bytes)));
    // Only now is the trusted comment trusted.
    TRY(at_stage(kUpdateDownloadStage, check_signed_release(signature.trusted_comment, description, m_config.platform)));
    return bytes;
}

std::expected<void, UpdateError> AppImageInstaller::install(UpdateDescription const& description, std::string const& bytes)
{
    auto const fail = [](std::string detail) { return std::unexpected(UpdateError{kUpdateInstallStage, std::move(detail)}); };
    // Comes before m_path is dereferenced.
    if (!can_install())
        return fail("this launcher is not running from an AppImage");
    std::filesystem::path const target = *m_path;
    // A temporary file of this call's own beside the AppImage, created exclusively and never
    // through a link, made executable and renamed over the old one.
    std::string const prefix = target.filename().string() + ".update-" + description.version;
    if (auto replaced = platform::replace_file_contents(target, bytes, prefix, platform::NewFileMode::Executable); !replaced)
        return fail("could not replace " + target.string() + ": could not write " + replaced.error().path.string() + ": "
                    + replaced.error().error.text());
    return {};
}

void run_update_check(UpdaterConfig config, UpdateInstaller const& installer, PendingUpdate& pending,
                      std::shared_ptr<std::atomic<bool>> cancel, Updater::Log const& log,
                      std::shared_ptr<HttpTransport> transport)
{
    // A lambda called on the spot, so that an early return from any step ends up at the single log
    // call below.
    auto const checked = [&]() -> std::expected<void, UpdateError> {
        // The configuration and transport are given away here, but cancel is copied because it is
        // read again after the download.
        auto updater = TRY(Updater::create(std::move(config), cancel, std::move(transport)));
        auto found = TRY(updater->check());
        if (!found)
            return {};
        // Asked before the download, so that no installer is fetched that could not be used.
        if (!installer.can_install()) {
            log("check", "version " + found->version + " is published; this install is updated by the system's package manager");
            return {};
        }
        auto bytes = TRY(updater->download(*found));
        // Cancellation may arrive once the transfer is complete, so it is checked again before
        // storing. A null flag means the check cannot be cancelled.
        if (!cancel || !cancel->load())
            pending.store(std::move(*found), std::move(bytes));
        return {};
    }();
    if (!checked)
        log(checked.error().stage, checked.error().detail);
}

// Taking the update empties the pending slot, so a failed installation is logged and not repeated
// with the same bytes.
void install_at_exit(PendingUpdate& pending, UpdateInstaller& installer, Updater::Log const& log)
{
    auto held = pending.take();
    if (!held)
        return;
    if (auto installed = installer.install(held->first, held->second); !installed)
        log(installed.error().stage, installed.error().detail);
}

// The debug function is asked for each message, so a change of the setting applies from the next
// one. It must not be empty, as calling an empty std::function throws.
Updater::Log debug_updater_log(std::function<bool()> debug)
{
    return [debug = std::move(debug)](std::string_view stage, std::string_view detail) {
        if (!debug())
            return;
        std::string line = "updater: ";
        line += stage;
        line += ": ";
        line += detail;
        line += '\n';
        // The line is built first and written in one call, so that its pieces are not spread over
        // several writes between which other output could land.
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
    };
}

}  // namespace bkf
