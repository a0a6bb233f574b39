#include "platform/DurableFile.h"

#include "platform/Random.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>

namespace bkf::platform {

namespace {

SystemError last_error(char const* call) { return SystemError{call, static_cast<int>(GetLastError())}; }

}  // namespace

// Windows has no execute bit: a program runs by its name, so both modes are the same file.
std::expected<FileStamp, ReplaceError> replace_file_contents(std::filesystem::path const& path, std::string_view bytes,
                                                             std::string_view temporary_prefix, NewFileMode)
{
    std::array<std::byte, 8> random{};
    if (auto filled = fill_random(random); !filled)
        return std::unexpected(ReplaceError{filled.error(), path});
    std::wstring name(temporary_prefix.begin(), temporary_prefix.end());
    name += L"-";
    for (std::byte b : random) {
        static constexpr wchar_t hex[] = L"0123456789abcdef";
        name += hex[std::to_integer<unsigned>(b) >> 4];
        name += hex[std::to_integer<unsigned>(b) & 0xF];
    }
    std::filesystem::path const temporary = path.parent_path() / name;
    // CREATE_NEW: the file is this call's own; an existing one (or a link) is never written through.
    HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::unexpected(ReplaceError{last_error("CreateFileW"), temporary});
    auto fail = [&](SystemError error, std::filesystem::path const& which) {
        CloseHandle(file);
        DeleteFileW(temporary.c_str());
        return std::unexpected(ReplaceError{error, which});
    };
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD written = 0;
        if (!WriteFile(file, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &written, nullptr))
            return fail(last_error("WriteFile"), temporary);
        done += written;
    }
    if (!FlushFileBuffers(file))
        return fail(last_error("FlushFileBuffers"), temporary);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info))
        return fail(last_error("GetFileInformationByHandle"), temporary);
    CloseHandle(file);
    // A file that another program has open (another launcher reading it at its start, a virus
    // scanner, the search indexer) cannot be replaced until it lets go, which it does within
    // moments: the rename is tried again for about half a second.
    auto pause = std::chrono::milliseconds(1);
    for (int attempt = 0;; ++attempt) {
        if (MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            break;
        auto const error = last_error("MoveFileExW");
        bool const busy = error.code == ERROR_ACCESS_DENIED || error.code == ERROR_SHARING_VIOLATION;
        if (!busy || attempt >= 12) {
            DeleteFileW(temporary.c_str());
            return std::unexpected(ReplaceError{error, path});
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(64));
    }
    return FileStamp{info.dwVolumeSerialNumber, (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow,
                     (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow,
                     static_cast<std::int64_t>((std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32)
                                               | info.ftLastWriteTime.dwLowDateTime)};
}

}  // namespace bkf::platform
