/*
 * Runs a function on a Windows thread with a chosen stack reservation and waits until it ends.
 */
#include "platform/StackThread.h"

#include <windows.h>

namespace bkf::platform {

namespace {

DWORD WINAPI trampoline(LPVOID arg)
{
    (*static_cast<std::function<void()> const*>(arg))();
    return 0;
}

}  // namespace

std::expected<void, SystemError> run_on_thread_with_stack(std::size_t stack_bytes, std::function<void()> const& work)
{
    // Without this flag stack_bytes would set the initially committed size instead of the reserved
    // one. The thread gets work by address, so the wait below must come before returning.
    HANDLE thread = CreateThread(nullptr, stack_bytes, trampoline, const_cast<std::function<void()>*>(&work),
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (!thread)
        return std::unexpected(SystemError{"CreateThread", static_cast<int>(GetLastError())});
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return {};
}

}  // namespace bkf::platform
