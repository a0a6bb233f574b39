/*
 * Drops the stamp and the error of read_regular_file, moving the bytes out without a copy.
 */
#include "platform/FileRead.h"

namespace bkf::platform {

std::optional<std::string> read_small_regular_file(std::filesystem::path const& path, std::size_t max_bytes)
{
    auto content = read_regular_file(path, max_bytes);
    if (!content)
        return std::nullopt;
    return std::move(content->bytes);
}

}  // namespace bkf::platform
