#include "app/lib/ExitStep.h"

namespace bkf {

void ExitStep::start_background_work(AppState&) {}

void ExitStep::run_at_exit() {}

}  // namespace bkf
