#pragma once

#include "platform/SystemError.h"

#include <expected>
#include <memory>

namespace bkf::platform {

// A one-way signal that ends waits at once: a wait on a socket or pipe that also watches an
// interrupt returns as soon as the interrupt is raised, from whatever thread. Used to cut
// short exchanges with a peer that never answers when the process is closing.
class Interrupt {
public:
    static std::expected<std::shared_ptr<Interrupt>, SystemError> create();
    ~Interrupt();
    Interrupt(Interrupt const&) = delete;
    Interrupt& operator=(Interrupt const&) = delete;

    void raise();
    bool raised() const;
    // What a wait watches: an eventfd on Linux, an event handle on Windows.
    void* native_handle() const;

private:
    struct Impl;
    explicit Interrupt(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

}  // namespace bkf::platform
