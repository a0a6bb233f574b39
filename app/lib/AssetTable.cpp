/*
 * Builds a table of the page's files from the GResource linked into the executable and looks them
 * up by relative path. Creation is all or nothing: one failed lookup, or a missing index.html,
 * yields no table. Each entry's bytes are a view, held valid by a GBytes reference kept beside it.
 */
#include "app/lib/EmbeddedAssets.h"

#include <gio/gio.h>

extern "C" GResource* bkf_page_get_resource(void);

namespace bkf {

namespace {

constexpr char const* kPagePrefix = "/gg/brackenfield/launcher/page/";

}  // namespace

std::string_view content_type_of(std::string_view path)
{
    if (path.ends_with(".html"))
        return "text/html; charset=utf-8";
    if (path.ends_with(".js"))
        return "text/javascript; charset=utf-8";
    if (path.ends_with(".css"))
        return "text/css; charset=utf-8";
    if (path.ends_with(".svg"))
        return "image/svg+xml";
    if (path.ends_with(".png"))
        return "image/png";
    return "application/octet-stream";
}

std::optional<AssetTable> AssetTable::create()
{
    GResource* resource = bkf_page_get_resource();
    if (!resource)
        return std::nullopt;
    g_autoptr(GError) error = nullptr;
    g_auto(GStrv) names = g_resource_enumerate_children(resource, kPagePrefix, G_RESOURCE_LOOKUP_FLAGS_NONE, &error);
    if (!names)
        return std::nullopt;
    AssetTable table;
    // A name ending in a slash is a subfolder, whose lookup as data fails, so the page's files
    // must all lie directly under the prefix.
    for (char** name = names; *name; ++name) {
        std::string const path = std::string(kPagePrefix) + *name;
        // The resource is stored uncompressed, so this points into the executable itself.
        GBytes* bytes = g_resource_lookup_data(resource, path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, &error);
        if (!bytes)
            return std::nullopt;
        // The lookup returned a reference of our own, and this deleter gives it back.
        table.m_kept.emplace_back(bytes, [](void* kept) { g_bytes_unref(static_cast<GBytes*>(kept)); });
        gsize size = 0;
        auto const* data = static_cast<char const*>(g_bytes_get_data(bytes, &size));
        // An empty file may have a null data pointer, so its view points at an empty literal.
        table.m_entries.push_back({*name, content_type_of(*name), std::string_view(data ? data : "", size)});
    }
    if (!table.find("index.html"))
        return std::nullopt;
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
