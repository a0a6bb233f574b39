#pragma once

#include "app/update/Updater.h"

#include <atomic>
#include <memory>

namespace bkf {

struct AppState;

// What runs beside the window and after it: the background update check started by the setup
// step, and the install-at-exit step once the window has closed.
class ExitStep {
public:
    ExitStep();

    void start_background_work(AppState& state);
    // Abandons a download still in progress and installs what is held.
    void run_at_exit();

private:
    PendingUpdate m_pending;
    std::shared_ptr<std::atomic<bool>> m_closing = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<UpdateInstaller> m_installer;
    Updater::Log m_log;
};

UpdaterConfig default_updater_config();

}  // namespace bkf
