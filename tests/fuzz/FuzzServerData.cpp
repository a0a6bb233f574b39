// An addon's ServerData.json, and addon folder names.
#include "integration/addons/ModReadiness.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(unsigned char const* data, std::size_t size)
{
    std::string_view const text(reinterpret_cast<char const*>(data), size);
    // Rejected input is fine, but an id that is accepted must be exactly 16 bytes long, whether
    // read from the file or folder name.
    if (auto addon = bkf::parse_server_data(text); addon && addon->id.size() != 16)
        std::abort();
    if (auto id = bkf::addon_folder_id(text); id && id->size() != 16)
        std::abort();
    return 0;
}
