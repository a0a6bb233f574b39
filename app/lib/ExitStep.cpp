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
    config.platform = "linux-x86_64";
    return config;
}

ExitStep::ExitStep()
    : m_log(debug_updater_log([] { return debug_enabled(); }))
{
    char const* appimage = std::getenv("APPIMAGE");
    m_installer = std::make_unique<AppImageInstaller>(appimage ? std::optional<std::string>(appimage) : std::nullopt);
}

void ExitStep::start_background_work(AppState& state)
{
    // The check waits on its requests for minutes at worst: it holds a blocking thread, not a task thread.
    state.blocking.post([this, transport = state.api->transport()] {
        run_update_check(default_updater_config(), *m_installer, m_pending, m_closing, m_log, transport);
    });
}

void ExitStep::run_at_exit()
{
    m_closing->store(true);
    install_at_exit(m_pending, *m_installer, m_log);
}

}  // namespace bkf
