#include "platform/DurableFile.h"

#include <windows.h>

namespace bkf::platform {

namespace {

std::error_code last_error() { return {static_cast<int>(GetLastError()), std::system_category()}; }

}  // namespace

std::expected<void, std::error_code> write_file_synced(std::filesystem::path const& path, std::string_view bytes)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::unexpected(last_error());
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD written = 0;
        if (!WriteFile(file, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &written, nullptr)) {
            auto const error = last_error();
            CloseHandle(file);
            return std::unexpected(error);
        }
        done += written;
    }
    if (!FlushFileBuffers(file)) {
        auto const error = last_error();
        CloseHandle(file);
        return std::unexpected(error);
    }
    CloseHandle(file);
    return {};
}

std::expected<void, std::error_code> replace_file(std::filesystem::path const& from, std::filesystem::path const& to)
{
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return std::unexpected(last_error());
    return {};
}

}  // namespace bkf::platform
