#include "app/lib/ExitStep.h"

#include "BuildConfig.h"
#include "app/commands/AppState.h"
#include "app/lib/DebugFlag.h"

#include <cstdlib>

namespace bkf {

UpdaterConfig default_updater_config()
{
    UpdaterConfig config;
    config.endpoint = std::string(config::kUpdateEndpoint);
    config.public_key = std::string(config::kUpdatePublicKey);
    config.current_version = std::string(config::kVersion);
    config.platform = std::string(config::kUpdatePlatform);
#ifndef NDEBUG
    // A debug build may be pointed at an update service on this machine.
    config.allow_plain_http = true;
#endif
    return config;
}

ExitStep::ExitStep(UpdaterConfig config)
    : m_config(std::move(config))
    , m_log(debug_updater_log([] { return debug_enabled(); }))
{
    char const* appimage = std::getenv("APPIMAGE");
    m_installer = std::make_unique<AppImageInstaller>(appimage ? std::optional<std::string>(appimage) : std::nullopt);
}

void ExitStep::start_background_work(AppState& state)
{
    // The check waits on its requests for minutes at worst: it holds a blocking thread, not a task thread.
    state.blocking.post([this] { run_update_check(m_config, *m_installer, m_pending, m_closing, m_log, nullptr); });
}

void ExitStep::stop_background_work() { m_closing->store(true); }

void ExitStep::run_at_exit()
{
    m_closing->store(true);
    install_at_exit(m_pending, *m_installer, m_log);
}

}  // namespace bkf
