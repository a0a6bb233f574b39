#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace bkf {

// One file of the page, stored zlib-compressed inside the executable.
struct EmbeddedAsset {
    std::string_view path;
    std::string_view content_type;
    std::span<unsigned char const> compressed;
    std::size_t size;
};

std::span<EmbeddedAsset const> embedded_assets();

// The page's files decompressed once, looked up by path ("index.html").
class AssetTable {
public:
    // Fails when an asset does not inflate to its recorded size.
    static std::optional<AssetTable> create();

    struct Entry {
        std::string path;
        std::string content_type;
        std::string bytes;
    };
    Entry const* find(std::string_view path) const;

private:
    std::vector<Entry> m_entries;
};

}  // namespace bkf
