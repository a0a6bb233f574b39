/*
 * Names the calling thread through SetThreadDescription, which is looked up at run time, and does
 * nothing where it is absent.
 */
#include "platform/ThreadName.h"

#include "platform/WideText.h"

#include <windows.h>

#include <string>

namespace bkf::platform {

void set_current_thread_name(std::string_view name)
{
    // SetThreadDescription arrived with Windows 10 1607; older systems simply go without names.
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    // Looked up once and kept, null included. A direct import would stop the program from loading
    // on systems without the function.
    static auto const set_description = reinterpret_cast<SetDescription>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
    if (!set_description)
        return;
    std::wstring const wide = to_wide(name);
    set_description(GetCurrentThread(), wide.c_str());
}

}  // namespace bkf::platform
