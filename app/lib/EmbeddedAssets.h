#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bkf {

// The page's files, compiled into the executable as a GResource, looked up by path
// ("index.html").
class AssetTable {
public:
    // Fails when the page's resource is damaged or lacks its start file.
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

// The content type the page's file at `path` is served with, by its extension.
std::string_view content_type_of(std::string_view path);

}  // namespace bkf
