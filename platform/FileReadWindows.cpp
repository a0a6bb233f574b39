/*
 * Reads files and takes their stamps through Win32 handles. read_regular_file opens the path,
 * checks type and size on the handle, then reads to the end while holding to the limit.
 * FolderFiles keeps just the folder's path here: each listing and each read opens what it needs by
 * name, and a read goes through read_regular_file. Win32 failures carry GetLastError codes, while
 * a folder that cannot be listed is reported with errno values.
 */
#include "platform/FileRead.h"

#include "platform/WideText.h"

#include <cerrno>

#include <windows.h>

namespace bkf::platform {

namespace {

// Closes the handle on every way out of a function. A copy would close the same handle twice, so
// it is not to be copied.
struct FileHandle {
    HANDLE handle;
    ~FileHandle()
    {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
};

// Windows gives these values as 32-bit halves: high 1 and low 5 make 4294967301. The time is the
// raw FILETIME count of 100 ns steps, and the stamp in replace_file_contents is built the same
// way, so the two can be compared.
FileStamp stamp_from(BY_HANDLE_FILE_INFORMATION const& info)
{
    return FileStamp{info.dwVolumeSerialNumber, (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow,
                     (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow,
                     static_cast<std::int64_t>((std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32)
                                               | info.ftLastWriteTime.dwLowDateTime)};
}

// Sharing read, write and delete lets other programs write, rename or remove the file while it is
// open here.
HANDLE open_for_reading(std::filesystem::path const& path)
{
    // FILE_FLAG_BACKUP_SEMANTICS opens a folder too, so that it is reported as one.
    return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

std::expected<FileContent, SystemError> read_regular_file(std::filesystem::path const& path, std::size_t max_bytes)
{
    FileHandle file{open_for_reading(path)};
    if (file.handle == INVALID_HANDLE_VALUE) {
        // A missing parent folder is reported as a missing file, so callers have one code to test
        // for.
        DWORD const error = GetLastError();
        return std::unexpected(SystemError{
            "CreateFileW", error == ERROR_PATH_NOT_FOUND ? static_cast<int>(ERROR_FILE_NOT_FOUND) : static_cast<int>(error)});
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.handle, &info))
        return std::unexpected(SystemError{"GetFileInformationByHandle", static_cast<int>(GetLastError())});
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return std::unexpected(SystemError{"GetFileInformationByHandle", ERROR_DIRECTORY});
    if (GetFileType(file.handle) != FILE_TYPE_DISK)
        return std::unexpected(SystemError{"GetFileType", ERROR_INVALID_FUNCTION});
    std::uint64_t const size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    if (size > max_bytes)
        return std::unexpected(SystemError{"GetFileInformationByHandle", ERROR_FILE_TOO_LARGE});
    FileContent out;
    out.stamp = stamp_from(info);
    // The buffer must have free room at each ReadFile: a request for 0 bytes would also report 0
    // read and pass for the end. A 10-byte file gets 11 bytes, so the first read takes 10 and the
    // second finds the end.
    out.bytes.resize(static_cast<std::size_t>(size) + 1);
    std::size_t done = 0;
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(file.handle, out.bytes.data() + done, static_cast<DWORD>(out.bytes.size() - done), &read, nullptr))
            return std::unexpected(SystemError{"ReadFile", static_cast<int>(GetLastError())});
        if (read == 0)
            break;
        done += read;
        // Checked after each read, so a file that keeps growing is given up soon after it passes
        // the limit.
        if (done > max_bytes)
            return std::unexpected(SystemError{"ReadFile", ERROR_FILE_TOO_LARGE});
        if (done == out.bytes.size())
            out.bytes.resize(out.bytes.size() + 4096);
    }
    out.bytes.resize(done);
    return out;
}

FolderFiles::FolderFiles(std::filesystem::path folder)
    : m_folder(std::move(folder))
{
}

FolderFiles::~FolderFiles() = default;

std::expected<void, SystemError> FolderFiles::each_folder(std::function<void(std::string_view name)> const& visit)
{
    std::error_code error;
    std::filesystem::directory_iterator it(m_folder, error);
    if (error) {
        // Whatever is neither a missing folder nor a non-folder is reported as EACCES.
        int const code = error == std::errc::not_a_directory ? ENOTDIR
            : error == std::errc::no_such_file_or_directory  ? ENOENT
                                                             : EACCES;
        // The code is an errno value, so the generic category goes with it.
        return std::unexpected(SystemError{"open", code, &std::generic_category()});
    }
    // An increment that fails turns the iterator into the end iterator, which ends the listing
    // without an error.
    for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error)
            break;
        // Kept apart from `error`, so one unreadable entry is skipped and the listing goes on.
        // is_directory follows links.
        std::error_code entry_error;
        if (!it->is_directory(entry_error) || entry_error)
            continue;
        // A name with unpaired surrogates has no UTF-8 form; it is skipped like an unreadable entry.
        // The file name is a path of its own, kept while its text is read.
        std::filesystem::path const file_name = it->path().filename();
        auto name = to_utf8_exactly(file_name.native());
        if (!name || name->empty())
            continue;
        visit(*name);
    }
    return {};
}

std::optional<std::string_view> FolderFiles::read(std::string const& relative, std::size_t max_bytes)
{
    auto content = read_regular_file(m_folder / to_wide(relative), max_bytes);
    if (!content)
        return std::nullopt;
    // Takes over the new string, so views from earlier reads no longer hold.
    m_buffer = std::move(content->bytes);
    return std::string_view(m_buffer);
}

std::expected<std::optional<FileStamp>, SystemError> stamp_of(std::filesystem::path const& path)
{
    FileHandle file{open_for_reading(path)};
    if (file.handle == INVALID_HANDLE_VALUE) {
        DWORD const error = GetLastError();
        // Either code means that nothing is there; other failures, such as denied access, are
        // errors.
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return std::optional<FileStamp>();
        return std::unexpected(SystemError{"CreateFileW", static_cast<int>(error)});
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.handle, &info))
        return std::unexpected(SystemError{"GetFileInformationByHandle", static_cast<int>(GetLastError())});
    return std::optional<FileStamp>(stamp_from(info));
}

}  // namespace bkf::platform
