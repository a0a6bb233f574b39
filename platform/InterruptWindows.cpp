/*
 * Backs the signal with a manual-reset event, which itself holds the raised state, so no separate
 * flag is kept.
 */
#include "platform/Interrupt.h"

#include <windows.h>

namespace bkf::platform {

struct Interrupt::Impl {
    HANDLE event = nullptr;
    // The handle is null when CreateEventW failed, and then there is nothing to close.
    ~Impl()
    {
        if (event)
            CloseHandle(event);
    }
};

Interrupt::Interrupt(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
}
Interrupt::~Interrupt() = default;

std::expected<std::shared_ptr<Interrupt>, SystemError> Interrupt::create()
{
    auto impl = std::make_unique<Impl>();
    // Manual reset: once raised, every wait on it ends.
    impl->event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!impl->event)
        return std::unexpected(SystemError{"CreateEventW", static_cast<int>(GetLastError())});
    return std::shared_ptr<Interrupt>(new Interrupt(std::move(impl)));
}

void Interrupt::raise() { SetEvent(m_impl->event); }

// A zero timeout only polls, and the manual-reset event stays signaled after a wait, so asking
// does not use up the signal.
bool Interrupt::raised() const { return WaitForSingleObject(m_impl->event, 0) == WAIT_OBJECT_0; }

void* Interrupt::native_handle() const { return m_impl->event; }

}  // namespace bkf::platform
