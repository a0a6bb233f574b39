/*
 * Backs the signal with an eventfd whose counter is written once and not read back here, which
 * keeps the descriptor readable after the raise.
 */
#include "platform/Interrupt.h"

#include "platform/UniqueFd.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

namespace bkf::platform {

struct Interrupt::Impl {
    UniqueFd fd;
    std::atomic<bool> raised = false;
};

Interrupt::Interrupt(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
}
Interrupt::~Interrupt() = default;

std::expected<std::shared_ptr<Interrupt>, SystemError> Interrupt::create()
{
    auto impl = std::make_unique<Impl>();
    impl->fd.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!impl->fd)
        return std::unexpected(SystemError{"eventfd", errno});
    return std::shared_ptr<Interrupt>(new Interrupt(std::move(impl)));
}

void Interrupt::raise()
{
    // The flag is set before the write, so a woken thread finds raised() true; later calls stop
    // here and write nothing.
    if (m_impl->raised.exchange(true))
        return;
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(m_impl->fd.get(), &one, sizeof one);
}

bool Interrupt::raised() const { return m_impl->raised.load(); }

// The descriptor number itself travels in the pointer: cast it back, never dereference it. The
// interrupt keeps ownership.
void* Interrupt::native_handle() const { return reinterpret_cast<void*>(static_cast<std::intptr_t>(m_impl->fd.get())); }

}  // namespace bkf::platform
