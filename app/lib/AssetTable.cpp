#include "app/lib/EmbeddedAssets.h"

#include <zlib.h>

namespace bkf {

std::optional<AssetTable> AssetTable::create()
{
    AssetTable table;
    for (auto const& asset : embedded_assets()) {
        std::string bytes(asset.size, '\0');
        uLongf size = static_cast<uLongf>(asset.size);
        if (uncompress(reinterpret_cast<Bytef*>(bytes.data()), &size, asset.compressed.data(),
                       static_cast<uLong>(asset.compressed.size()))
                != Z_OK
            || size != asset.size)
            return std::nullopt;
        table.m_entries.push_back({std::string(asset.path), std::string(asset.content_type), std::move(bytes)});
    }
    return table;
}

AssetTable::Entry const* AssetTable::find(std::string_view path) const
{
    for (auto const& entry : m_entries)
        if (entry.path == path)
            return &entry;
    return nullptr;
}

}  // namespace bkf
