#pragma once

// The page and its channel to the native side: the embedded page served from the
// application's own URI scheme under a content security policy, the page's messages handed to
// the application and their answers handed back, and events fired on the page.

#include "platform/MainThread.h"
#include "platform/WindowPolicy.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace bkf::platform {

// A file of the page. Its bytes are served where they lie, without a copy: they stay valid for
// as long as the page's callbacks do.
struct ServedFile {
    std::string_view content_type;
    std::string_view bytes;
};

// Answers one message of the page with JSON text. May be called from any thread, once; the
// answer reaches the page on the main thread. It holds nothing of the web engine's, so it may
// be kept and let go anywhere.
using ReplyFunction = std::function<void(std::string reply_json)>;

enum class PageOrigin { Own, Other };

struct PageConfig {
    std::string content_security_policy;
    // The page's bridge to the native side: run in the top frame before any page script.
    std::string bridge_script;
    // A style sheet declared before the page's first layout (its font stacks).
    std::string style;
    std::uint8_t background[3] = {5, 13, 16};
    Compositing compositing = Compositing::Auto;
    // Context menu and inspector; nothing else changes with it.
    bool debug = false;
    // Lets WebKit's WebDriver drive this page. Only ever on when asked for on the command line.
    bool automation = false;
    std::string application_name;
    std::string version;
    // The benchmark the window was started for ("start", "idle", "session"), empty for none.
    // Offers the page the `bkfbench` message handler, whose messages are printed on standard
    // error with the monotonic time in milliseconds ("bkf-mark 1234.5 rows") and answered
    // with the benchmark's name.
    std::string bench;
};

struct PageCallbacks {
    // The file of the page at `path` ("index.html"), or nothing for a 404.
    std::function<std::optional<ServedFile>(std::string_view path)> serve;
    // A message of the page's bridge, as JSON text, on the main thread, and whether the view
    // shows the application's own page.
    std::function<void(std::string message_json, PageOrigin origin, ReplyFunction reply)> message;
};

class PageChannel {
public:
    // Makes the web engine's view; the page loads once `load` is called. On the main thread;
    // the callbacks must outlive the channel. Replies hand their answers to `main`, which they
    // keep: one let go after the application still finds a queue that refuses.
    PageChannel(std::shared_ptr<MainThread> main, PageConfig const& config, PageCallbacks const& callbacks);
    ~PageChannel();
    PageChannel(PageChannel const&) = delete;
    PageChannel& operator=(PageChannel const&) = delete;

    void load();
    // Fires the DOM event `name` on the page's window with `detail_json` as its detail; nothing
    // once the page has gone. On the main thread.
    void send(std::string_view name, std::string_view detail_json);
    // Takes no further messages and lets go of the answers still owed (their promises end);
    // answers that arrive later are dropped. On the main thread.
    void close();

    // The web engine's view (WebKitWebView*), for the window that shows it.
    void* native_view() const;
    // The page's zoom level (1.0 is 100 %). On the main thread.
    double zoom() const;
    void set_zoom(double level);

    static void print_bench_mark(char const* text);

    // What the toolkit's side keeps (named here for its callbacks).
    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

}  // namespace bkf::platform
