/*
 * Polls a short list of servers until one has room, its watch runs out or it is cancelled. State
 * lives in a shared Core behind one mutex: each operation changes the list under the lock,
 * collects the outside work in an Effects value, and hands that to apply() once the lock is
 * released. A timer leads to on_timer(), which may start one check; its result comes back through
 * answered(), which arms the next timer. Nothing is polled before start(), and stop() is final.
 */
#include "core/watch/SlotWatcher.h"

#include "core/ServerId.h"
#include "core/concurrency/SerialCalls.h"
#include "core/state/LatestFile.h"
#include "core/state/LocalState.h"
#include "core/text/Utf8.h"
#include "platform/FileRead.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

namespace bkf {

namespace {

// The constructor ignores a file with any other number, so raising this makes existing lists start
// empty.
constexpr std::uint32_t kWatchFileFormat = 1;
// The same limit, 65,536 bytes, is given to the writer and to the reader at startup.
constexpr std::size_t kMaxWatchFileBytes = 64u << 10;

struct WatchFile {
    std::uint32_t format = 0;
    std::vector<ServerWatch> watches;
};

}  // namespace

}  // namespace bkf

namespace bkf::json {

template <>
struct RecordTraits<WatchFile> {
    using R = WatchFile;
    static constexpr std::string_view name = "WatchFile";
    static constexpr auto fields = std::tuple{
        field<R>("format", &R::format, Requirement::Required),
        field<R>("watches", &R::watches, Requirement::Required),
    };
};

}  // namespace bkf::json

namespace bkf {

// Methods ending in _locked expect the caller to hold `mutex`; apply() must be called without it.
// Timers hold only a weak pointer to the Core, while a running check holds a shared one, so the
// Core can outlive its SlotWatcher until the answer arrives.
struct SlotWatcher::Core : std::enable_shared_from_this<Core> {
    struct Entry {
        ServerWatch watch;
        // When the server may be asked next.
        std::int64_t due = 0;
    };

    // What a change asks of the world once the lock is released.
    struct Effects {
        // The list's bytes and their generation.
        std::optional<std::pair<std::uint64_t, std::string>> file;
        SlotWatcher::Saved saved;
        std::optional<std::string> poll;
        std::optional<std::pair<std::chrono::milliseconds, std::uint64_t>> timer;
    };

    SlotWatchServices services;
    SlotWatchPace pace;
    std::optional<LatestFile> file;
    // What the listeners hear, queued under the lock in the order the list changed.
    SerialCalls told;

    mutable std::mutex mutex;
    std::vector<Entry> entries;
    bool running = false;
    bool stopped = false;
    // The server whose check is in flight.
    std::optional<std::string> polling;
    // Far enough in the past that the spacing never delays the first request, and halved so that
    // adding to it cannot overflow.
    std::int64_t last_request = std::numeric_limits<std::int64_t>::min() / 2;
    // Until then the service asked not to be asked (429).
    std::int64_t hold_until = 0;
    // Only the newest timer acts; older ones find another generation.
    std::uint64_t generation = 0;
    // The list's snapshots for the file, numbered in the order they were taken.
    std::uint64_t file_generation = 0;
    // When the timer that counts will fire; arm_locked() compares against it to avoid needless new
    // timers.
    std::optional<std::int64_t> timer_at;

    std::int64_t period() const { return pace.period.count(); }

    WatchList list_locked() const
    {
        WatchList out;
        out.watches.reserve(entries.size());
        for (auto const& e : entries)
            out.watches.push_back(e.watch);
        return out;
    }

    std::pair<std::uint64_t, std::string> file_bytes_locked()
    {
        WatchFile f{kWatchFileFormat, list_locked().watches};
        // The number is taken under the lock but the write is handed over after it, so two threads
        // may deliver their snapshots in reverse; the higher number still marks the newer list.
        return {++file_generation, json::encode_json(f)};
    }

    // Where the schedule wakes next: the next server due (never sooner than the spacing and a
    // 429's delay allow) or the next watch to run out, whichever comes first.
    void arm_locked(Effects& effects, std::int64_t now)
    {
        // While a check is in flight no timer is set, because answered() arms the schedule when it
        // ends.
        if (!running || stopped || polling || entries.empty()) {
            if (entries.empty())
                timer_at.reset();
            return;
        }
        std::int64_t due = std::numeric_limits<std::int64_t>::max();
        std::int64_t ends = std::numeric_limits<std::int64_t>::max();
        for (auto const& e : entries) {
            due = std::min(due, e.due);
            ends = std::min(ends, e.watch.endsAt);
        }
        // A watch running out needs no request, so `ends` is not held back by the spacing or a
        // 429. With the last request at 100,000, a spacing of 2,000 and a server due at 101,000,
        // the wake is 102,000; a hold until 160,000 moves it there, unless a watch ends sooner.
        std::int64_t const wake = std::min(std::max({due, last_request + pace.spacing.count(), hold_until}), ends);
        // An earlier timer is good enough: on_timer() then finds nothing due and arms again. Only
        // a sooner wake replaces it, and the new generation makes the old timer do nothing.
        if (timer_at && *timer_at <= wake)
            return;
        timer_at = wake;
        effects.timer.emplace(std::chrono::milliseconds(std::max<std::int64_t>(0, wake - now)), ++generation);
    }

    void changed_locked(std::optional<std::pair<ServerWatch, ServerDetail>> freed = std::nullopt)
    {
        // The event copies the list as it is now, since the queued call runs later, when the list
        // may have changed again. watch() and cancel() do not come here; they return the new list
        // to their caller.
        WatchEvent event{list_locked().watches, freed ? std::optional(freed->first) : std::nullopt};
        told.queue([this, event = std::move(event), freed = std::move(freed)] {
            if (freed && services.freed)
                services.freed(freed->first, freed->second);
            if (services.changed)
                services.changed(event);
        });
    }

    void apply(Effects effects)
    {
        // Runs without the lock because the callbacks may call back into the watcher, and the
        // mutex is not recursive. With no folder, or nothing to write, `saved` hears success at
        // once.
        if (effects.file && file)
            file->write(effects.file->first, std::move(effects.file->second), std::move(effects.saved));
        else if (effects.saved)
            effects.saved({});
        told.drain();
        if (effects.timer)
            services.after(effects.timer->first, [weak = weak_from_this(), generation = effects.timer->second] {
                if (auto self = weak.lock())
                    self->on_timer(generation);
            });
        if (effects.poll)
            start_here(check(shared_from_this(), *effects.poll), [weak = weak_from_this()](std::exception_ptr const& failure) {
                // Only a failure to allocate lands here; the schedule goes on.
                if (!failure)
                    return;
                if (auto self = weak.lock())
                    self->answered(std::nullopt, std::nullopt);
            });
    }

    void on_timer(std::uint64_t fired)
    {
        Effects effects;
        {
            std::lock_guard lock(mutex);
            if (stopped || fired != generation)
                return;
            timer_at.reset();
            std::int64_t const now = services.now();
            auto const before = entries.size();
            // Expired watches go first, so a server whose time is up is not asked once more.
            std::erase_if(entries, [now](Entry const& e) { return e.watch.endsAt <= now; });
            if (entries.size() != before) {
                effects.file = file_bytes_locked();
                changed_locked();
            }
            if (!polling && now >= last_request + pace.spacing.count() && now >= hold_until && !entries.empty()) {
                // The longest-waiting server gets the turn, one per timer. Two servers both due at
                // 0 are asked at 0 and, by the default spacing, at 2,000; the first is due again
                // at 20,000.
                auto next = std::ranges::min_element(entries, {}, &Entry::due);
                if (next->due <= now) {
                    polling = next->watch.serverId;
                    // Both times are set before the answer is known, so a failed check uses up its
                    // turn and is not repeated at once.
                    last_request = now;
                    next->due = now + period();
                    effects.poll = polling;
                }
            }
            arm_locked(effects, now);
        }
        apply(std::move(effects));
    }

    static Task<void> check(std::shared_ptr<Core> self, std::string id)
    {
        // The coroutine owns `self` and `id` as by-value parameters, so both outlive the
        // suspension.
        auto detail = co_await self->services.fetch(id);
        self->answered(std::move(id), std::move(detail));
    }

    void answered(std::optional<std::string> id, std::optional<std::expected<ServerDetail, ApiError>> detail)
    {
        Effects effects;
        {
            std::lock_guard lock(mutex);
            // Cleared in every case, even without an id after a failed start, or the schedule
            // would never ask again.
            polling.reset();
            if (stopped)
                return;
            std::int64_t const now = services.now();
            auto entry = id ? std::ranges::find(entries, *id, [](Entry const& e) { return e.watch.serverId; }) : entries.end();
            // A watch cancelled while its check was in flight hears nothing of it.
            if (entry != entries.end() && detail) {
                // A free slot ends the watch and reports it; a full server only gets a new check
                // time, which is not written to disk by itself. A server not found is dropped
                // without a `freed` call. Errors other than NotFound and RateLimited leave the
                // list alone until the server's next turn.
                if (*detail && has_free_slot(**detail)) {
                    ServerWatch watch = entry->watch;
                    watch.checkedAt = now;
                    entries.erase(entry);
                    effects.file = file_bytes_locked();
                    changed_locked(std::pair{watch, **detail});
                } else if (*detail) {
                    entry->watch.checkedAt = now;
                    changed_locked();
                } else if (detail->error().kind == ApiError::Kind::NotFound) {
                    entries.erase(entry);
                    effects.file = file_bytes_locked();
                    changed_locked();
                } else if (detail->error().kind == ApiError::Kind::RateLimited) {
                    auto const delay = detail->error().retry_after_secs;
                    // A delay of 120 seconds gives 120,000 ms, and 7,200 is capped to 3,600 before
                    // the multiplication, which keeps it from overflowing. Without a delay one
                    // period is used.
                    std::int64_t const wait =
                        delay ? static_cast<std::int64_t>(std::min<std::uint64_t>(*delay, 3600)) * 1000 : period();
                    // Taking the maximum means a later, shorter delay cannot end a longer hold
                    // early.
                    hold_until = std::max(hold_until, now + wait);
                }
            }
            arm_locked(effects, now);
        }
        apply(std::move(effects));
    }
};

SlotWatcher::SlotWatcher(std::optional<std::filesystem::path> const& folder, Executor& writer, SlotWatchServices services,
                         SlotWatchPace pace)
    : m_core(std::make_shared<Core>())
{
    m_core->services = std::move(services);
    m_core->pace = pace;
    if (!folder)
        return;
    // Set up before reading, so that changes are saved even when the existing file is absent or
    // rejected.
    m_core->file.emplace(*folder / kWatchFileName, std::string(kWatchFileName) + ".tmp", writer, kMaxWatchFileBytes);
    auto bytes = platform::read_small_regular_file(*folder / kWatchFileName, kMaxWatchFileBytes);
    if (!bytes)
        return;
    auto kept = json::decode_json<WatchFile>(*bytes);
    if (!kept || kept->format != kWatchFileFormat)
        return;
    std::int64_t const now = m_core->services.now();
    for (auto& watch : kept->watches) {
        auto id = parse_server_id(watch.serverId);
        // Duplicates are compared by the parsed id, which is also the form stored below. Invalid,
        // repeated, expired and surplus entries are skipped, but the file itself is not rewritten
        // here.
        bool const known = id && std::ranges::any_of(m_core->entries, [&](auto const& e) { return e.watch.serverId == *id; });
        if (!id || known || watch.endsAt <= now || m_core->entries.size() >= pace.max_watches)
            continue;
        watch.serverId = *id;
        // Due at once, so the first checks after start() are held apart only by the spacing.
        m_core->entries.push_back({std::move(watch), now});
    }
}

SlotWatcher::~SlotWatcher() { stop(); }

void SlotWatcher::start()
{
    Core::Effects effects;
    {
        std::lock_guard lock(m_core->mutex);
        // Watches added before this were stored and saved, but arm_locked() set no timer for them.
        m_core->running = true;
        m_core->arm_locked(effects, m_core->services.now());
    }
    m_core->apply(std::move(effects));
}

void SlotWatcher::stop()
{
    std::lock_guard lock(m_core->mutex);
    m_core->stopped = true;
    // Timers already set find another generation. A check in flight is not waited for; answered()
    // drops its result.
    ++m_core->generation;
}

std::expected<WatchList, WatchRefusal> SlotWatcher::watch(std::string const& id, std::string name, std::chrono::minutes limit,
                                                          Saved saved)
{
    // A refused watch changes nothing, so nothing is left unsaved.
    auto const refuse = [&saved](WatchRefusal why) {
        if (saved)
            saved({});
        return std::unexpected(why);
    };
    // Both limits are inclusive.
    if (limit < m_core->pace.shortest || limit > m_core->pace.longest)
        return refuse(WatchRefusal::BadLimit);
    text::truncate_utf8(name, kMaxStoredNameBytes);
    Core::Effects effects;
    WatchList out;
    bool too_many = false;
    {
        std::lock_guard lock(m_core->mutex);
        std::int64_t const now = m_core->services.now();
        std::int64_t const ends = now + std::chrono::duration_cast<std::chrono::milliseconds>(limit).count();
        auto entry = std::ranges::find(m_core->entries, id, [](auto const& e) { return e.watch.serverId; });
        if (entry != m_core->entries.end()) {
            // Renewing keeps `due`, so repeated calls cannot bring a check forward, and it works
            // even when the list is full.
            entry->watch.serverName = name;
            entry->watch.endsAt = ends;
        } else if (m_core->entries.size() >= m_core->pace.max_watches) {
            too_many = true;
        } else {
            // The player has just seen it full: the first check waits a whole period.
            m_core->entries.push_back({ServerWatch{id, name, now, ends, std::nullopt}, now + m_core->period()});
        }
        if (!too_many) {
            effects.file = m_core->file_bytes_locked();
            // A renewed limit may end sooner than the pending timer, so the wake is worked out
            // again.
            m_core->arm_locked(effects, now);
            out = m_core->list_locked();
        }
    }
    // Refused only after the lock is released, since refuse() calls `saved`.
    if (too_many)
        return refuse(WatchRefusal::TooMany);
    effects.saved = std::move(saved);
    m_core->apply(std::move(effects));
    return out;
}

WatchList SlotWatcher::cancel(std::string_view id, Saved saved)
{
    Core::Effects effects;
    WatchList out;
    {
        std::lock_guard lock(m_core->mutex);
        // No timer is armed here: one left over from the cancelled watch fires, finds nothing to
        // do for it and arms the next.
        if (std::erase_if(m_core->entries, [id](auto const& e) { return e.watch.serverId == id; }) > 0)
            effects.file = m_core->file_bytes_locked();
        out = m_core->list_locked();
    }
    // Nothing changed: what is on disk is what it was, saved or not.
    if (!effects.file && saved) {
        // If the last write failed, the caller hears a write error, even though this call changed
        // nothing.
        saved(m_core->file && m_core->file->has_failed() ? std::expected<void, StateError>(
                  std::unexpected(StateError{StateError::Variant::Write, m_core->file->path(), {}, {}}))
                                                         : std::expected<void, StateError>());
        // Emptied so that apply() does not call it a second time.
        saved = {};
    }
    effects.saved = std::move(saved);
    m_core->apply(std::move(effects));
    return out;
}

// `file` is set only in the constructor, so testing it takes no lock. Without a folder this is
// false.
bool SlotWatcher::has_unsaved() const { return m_core->file && m_core->file->has_failed(); }

void SlotWatcher::save_again()
{
    if (m_core->file)
        m_core->file->retry_failed();
}

WatchList SlotWatcher::list() const
{
    std::lock_guard lock(m_core->mutex);
    return m_core->list_locked();
}

bool SlotWatcher::has_free_slot(ServerDetail const& detail)
{
    // A queue rules the server out even with places left: 127 of 128 players counts as free with
    // queue 0, but not with queue 1.
    return detail.online && detail.queue == 0 && detail.players < detail.maxPlayers;
}

}  // namespace bkf
