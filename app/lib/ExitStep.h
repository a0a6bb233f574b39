#pragma once

#include "app/update/Updater.h"

#include <atomic>
#include <memory>

namespace bkf {

struct AppState;

// What runs beside the window and after it: the background update check started by the setup
// step, and the install-at-exit step once the window has closed.
UpdaterConfig default_updater_config();

class ExitStep {
public:
    explicit ExitStep(UpdaterConfig config = default_updater_config());

    // The update check, on a blocking thread and on an HTTP transport of its own: a lookup of
    // the download host that hangs, or a slow download, holds no request of the service's.
    void start_background_work(AppState& state);
    // Abandons the check and a download still in progress (the window is closing).
    void stop_background_work();
    // Abandons a download still in progress and installs what is held.
    void run_at_exit();

private:
    UpdaterConfig m_config;
    PendingUpdate m_pending;
    std::shared_ptr<std::atomic<bool>> m_closing = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<UpdateInstaller> m_installer;
    Updater::Log m_log;
};

}  // namespace bkf
