#pragma once

namespace bkf {

struct AppState;

// What runs beside the window and after it: the background update check started by the setup
// step, and the install-at-exit step once the window has closed.
class ExitStep {
public:
    void start_background_work(AppState& state);
    void run_at_exit();
};

}  // namespace bkf
