#pragma once

#include <memory>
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

    // The bytes lie in the executable's resource, not copied; they stay valid while the table
    // does.
    struct Entry {
        std::string path;
        std::string_view content_type;
        std::string_view bytes;
    };
    Entry const* find(std::string_view path) const;

private:
    std::vector<Entry> m_entries;
    // The resource's data as looked up (GBytes), kept for the bytes above.
    std::vector<std::shared_ptr<void>> m_kept;
};

// The content type the page's file at `path` is served with, by its extension.
std::string_view content_type_of(std::string_view path);

}  // namespace bkf
