/*
 * Holds the remembered view, window placement and language in memory under one mutex and mirrors
 * them as a single JSON record in the folder. The constructor fills them from the file, and the
 * getters hand out copies made under the lock. Every setter goes through change(), which encodes
 * all three values, not just the new one. Changes made before write_on() therefore stay in memory
 * until the first change after it carries them to the file.
 */
#include "core/state/ViewStore.h"

#include "core/i18n/Language.h"
#include "core/state/LocalState.h"
#include "core/text/Utf8.h"
#include "platform/FileRead.h"

namespace bkf {

namespace {

// A file with any other number is ignored whole, so raising this discards what existing files
// remember.
constexpr std::uint32_t kFormat = 1;
constexpr std::size_t kMaxFileBytes = 64u << 10;

struct ViewFile {
    std::uint32_t format = 0;
    std::optional<RememberedView> view;
    std::optional<WindowPlacement> window;
    std::optional<std::string> language;
};

}  // namespace

}  // namespace bkf

namespace bkf::json {

template <>
struct RecordTraits<ViewFile> {
    using R = ViewFile;
    static constexpr std::string_view name = "ViewFile";
    static constexpr auto fields = std::tuple{
        field<R>("format", &R::format, Requirement::Required),
        field<R>("view", &R::view),
        field<R>("window", &R::window),
        field<R>("language", &R::language),
    };
};

}  // namespace bkf::json

namespace bkf {

ViewStore::ViewStore(std::filesystem::path folder)
    : m_folder(std::move(folder))
{
    // No lock is taken: no other thread can hold the object during construction. Both early
    // returns leave all three values empty.
    auto bytes = platform::read_small_regular_file(m_folder / kViewFileName, kMaxFileBytes);
    if (!bytes)
        return;
    auto file = json::decode_json<ViewFile>(*bytes);
    if (!file || file->format != kFormat)
        return;
    m_view = std::move(file->view);
    m_window = file->window;
    // Only a language the launcher ships is taken from the file: its tag names a file served to the page.
    if (file->language)
        if (auto shipped = shipped_language(*file->language))
            m_language = std::string(*shipped);
}

void ViewStore::write_on(Executor& writer)
{
    std::lock_guard lock(m_mutex);
    m_file.emplace(m_folder / kViewFileName, std::string(kViewFileName) + ".tmp", writer, kMaxFileBytes);
}

std::optional<RememberedView> ViewStore::view() const
{
    std::lock_guard lock(m_mutex);
    return m_view;
}

std::optional<WindowPlacement> ViewStore::window() const
{
    std::lock_guard lock(m_mutex);
    return m_window;
}

void ViewStore::remember_view(RememberedView view)
{
    // Cut before change(), so memory and file hold the same shortened text.
    text::truncate_utf8(view.query.search, kMaxStoredNameBytes);
    if (view.query.region)
        text::truncate_utf8(*view.query.region, kMaxStoredNameBytes);
    change([&] { m_view = std::move(view); });
}

void ViewStore::remember_window(WindowPlacement const& window)
{
    change([&] { m_window = window; });
}

std::optional<std::string> ViewStore::language() const
{
    std::lock_guard lock(m_mutex);
    return m_language;
}

void ViewStore::remember_language(std::optional<std::string> language)
{
    change([&] { m_language = std::move(language); });
}

template <class Apply>
void ViewStore::change(Apply apply)
{
    std::string bytes;
    LatestFile* file = nullptr;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(m_mutex);
        apply();
        // Used after the lock is released, so write_on() must not run again meanwhile: its emplace
        // would destroy the object pointed to.
        file = m_file ? &*m_file : nullptr;
        bytes = json::encode_json(ViewFile{kFormat, m_view, m_window, m_language});
        // Numbered under the same lock as the snapshot, so a higher number means newer content:
        // change 2's bytes also contain change 1.
        generation = ++m_generation;
    }
    // The bytes are handed to the writer after the lock is let go; the generation keeps an
    // older snapshot that arrives there late from replacing a newer one.
    if (file)
        file->write(generation, std::move(bytes));
}

}  // namespace bkf
