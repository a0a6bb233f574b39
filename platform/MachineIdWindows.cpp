/*
 * Reads the MachineGuid string from the registry and returns it as UTF-8, or nothing when it
 * cannot be read as text.
 */
#include "platform/MachineId.h"

#include "platform/WideText.h"

#include <windows.h>

#include <string>

namespace bkf::platform {

std::optional<std::string> read_machine_id()
{
    HKEY key = nullptr;
    // KEY_WOW64_64KEY makes a 32-bit build read the 64-bit view instead of its own redirected one.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography", 0, KEY_READ | KEY_WOW64_64KEY, &key)
        != ERROR_SUCCESS)
        return std::nullopt;
    wchar_t buffer[256];
    DWORD size = sizeof buffer;
    DWORD type = 0;
    LONG const status = RegQueryValueExW(key, L"MachineGuid", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
        return std::nullopt;
    // The size is in bytes and may or may not count a terminator: 74 bytes give 37 characters,
    // then 36 once the trailing null is dropped.
    std::wstring wide(buffer, size / sizeof(wchar_t));
    while (!wide.empty() && wide.back() == L'\0')
        wide.pop_back();
    return to_utf8(wide);
}

}  // namespace bkf::platform
