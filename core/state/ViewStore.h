#pragma once

#include "core/concurrency/Executor.h"
#include "core/records/ViewRecords.h"
#include "core/state/LatestFile.h"

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>

namespace bkf {

inline constexpr std::string_view kViewFileName = "view.json";

// How the launcher was left: the page's view and the window's placement, kept in the state
// folder (not in the state file, whose format belongs to the settings and lists). Read once at
// start; every change rewrites the small file on the writer. Changes come from the main
// thread, so the file is queued in the order they were made. A damaged or foreign file reads
// as nothing remembered.
class ViewStore {
public:
    // Reads the file. Nothing is written before `write_on` names where writes run.
    explicit ViewStore(std::filesystem::path folder);
    void write_on(Executor& writer);

    std::optional<RememberedView> view() const;
    std::optional<WindowPlacement> window() const;
    // Texts of the view (the search, the region) are kept to their first 512 bytes, so the file
    // always fits what the next start reads.
    void remember_view(RememberedView view);
    void remember_window(WindowPlacement const& window);
    // The language chosen in Settings (a shipped tag), or none for the desktop's.
    std::optional<std::string> language() const;
    void remember_language(std::optional<std::string> language);

private:
    // Applies a change under the lock and queues the whole file.
    template <class Apply>
    void change(Apply apply);

    std::filesystem::path m_folder;
    mutable std::mutex m_mutex;
    std::optional<LatestFile> m_file;
    std::optional<RememberedView> m_view;
    std::optional<WindowPlacement> m_window;
    std::optional<std::string> m_language;
    std::uint64_t m_generation = 0;
};

}  // namespace bkf
