// The floor of our stack: a bare WebKitGTK program with the launcher's window (frameless,
// 1400 x 880) and one page, measured by scripts/bench in the same run as the launcher.
//
// usage: bkf_bare_webview trivial|rows [--hop FILE] [--compositing always|never]
//   trivial  a heading;
//   rows     500 plain rows of eight cells in a scrolling box, then the bridge hop (FILE's bytes
//            handed to the page through a script message reply and parsed there, as the
//            launcher's list is) and scrolling end to end.
// Marks go to standard error as the launcher's do: "bkf-mark <monotonic ms> <what>".

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Filled from --hop before the main loop starts and handed out by on_hop. The rows page needs it
// to hold valid JSON: JSON.parse throws on anything else, and the marks from "bridge" onwards are
// then not sent.
std::string g_hop;

// Goes in front of the chosen page script in the same script element, so its constants are in
// scope there. `median` takes the upper middle of an even count: of 20 values, index 10 of the
// sorted copy.
constexpr char kMarks[] = R"(
const mark = (text) => window.webkit.messageHandlers.bkfbench.postMessage(text);
const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
)";

// The first frame callback runs before that frame is painted; waiting for a second puts the "rows"
// mark after the first painting. "settled" and "done" follow about 1.5 and 2 seconds later.
constexpr char kTrivial[] = R"(
(async () => { await frame(); await frame(); mark("rows"); await sleep(1500); mark("settled"); await sleep(500); mark("done"); })();
)";

// The trivial page with one text that changes every second, as a clock showing an age does.
constexpr char kClock[] = R"(
const age = document.createElement("p");
document.body.appendChild(age);
let seconds = 0;
setInterval(() => { age.textContent = `Updated ${seconds++}s ago`; }, 1000);
(async () => { await frame(); await frame(); mark("rows"); await sleep(1500); mark("settled"); await sleep(500); mark("done"); })();
)";

// The bridge time covers the request, the reply and the parse; the length is taken after the clock
// is read and only in the first of 20 rounds. Each row is 31 px with its border, 15,500 px in all,
// so a box 880 px high scrolls 14,620 px in 122 steps of 120, the last one cut short by the
// browser. The scroll mark gives the longest frame first, then the one at 95 percent of the sorted
// list.
constexpr char kRows[] = R"(
const box = document.createElement("div");
box.style.cssText = "height:100vh;overflow-y:auto;font:12px sans-serif";
const rows = [];
for (let i = 0; i < 500; i++) {
  const cells = [];
  for (let c = 0; c < 8; c++) cells.push(`<span style="display:inline-block;width:150px">row ${i} cell ${c}</span>`);
  rows.push(`<div style="height:30px;line-height:30px;border-bottom:1px solid #123">${cells.join("")}</div>`);
}
box.innerHTML = rows.join("");
document.body.appendChild(box);
(async () => {
  await frame(); await frame(); mark("rows");
  await sleep(1500);
  mark("settled");
  await sleep(500);
  const times = [];
  let bytes = 0;
  for (let i = 0; i < 20; i++) {
    const t = performance.now();
    const text = await window.webkit.messageHandlers.hop.postMessage("list");
    const value = JSON.parse(text);
    times.push(performance.now() - t);
    if (i === 0) bytes = JSON.stringify(value).length;
  }
  mark(`bridge ${median(times).toFixed(2)} ${bytes}`);
  box.scrollTop = 0;
  await frame();
  let last = await frame();
  const frames = [];
  while (box.scrollTop + box.clientHeight < box.scrollHeight) {
    box.scrollTop += 120;
    const now = await frame();
    frames.push(now - last);
    last = now;
  }
  frames.sort((a, b) => a - b);
  mark(`scroll ${frames[frames.length - 1].toFixed(1)} ${frames[Math.floor(frames.length * 0.95)].toFixed(1)}`);
  mark("done");
})();
)";

// The time is read here, when the message arrives, and not in the page, so a mark includes its
// trip from the page. The clock counts microseconds, hence the division to get milliseconds.
gboolean on_mark(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer)
{
    g_autofree char* text = jsc_value_to_string(message);
    std::fprintf(stderr, "bkf-mark %.1f %s\n", static_cast<double>(g_get_monotonic_time()) / 1000.0, text ? text : "");
    std::fflush(stderr);
    // A null answer settles the promise that postMessage returned in the page. Returning TRUE
    // tells WebKit that the reply has been dealt with.
    JSCValue* none = jsc_value_new_null(jsc_value_get_context(message));
    webkit_script_message_reply_return_value(reply, none);
    g_object_unref(none);
    return TRUE;
}

// The message's content is ignored: each request gets all of g_hop as a new JavaScript string.
// Making that string is part of the time the page measures.
gboolean on_hop(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer)
{
    JSCValue* value = jsc_value_new_string(jsc_value_get_context(message), g_hop.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
    return TRUE;
}

}  // namespace

int main(int argc, char** argv)
{
    // The count is tested first, so argv[1] is not read when there is no argument.
    if (argc < 2
        || (std::strcmp(argv[1], "trivial") != 0 && std::strcmp(argv[1], "rows") != 0 && std::strcmp(argv[1], "clock") != 0)) {
        std::fputs("usage: bkf_bare_webview trivial|clock|rows [--hop FILE] [--compositing always|never]\n", stderr);
        return 2;
    }
    bool const rows = std::strcmp(argv[1], "rows") == 0;
    bool const clock = std::strcmp(argv[1], "clock") == 0;
    char const* compositing = nullptr;
    // Options are read as name and value pairs. The bound leaves out a last name without a value,
    // and a pair with an unknown name is passed over.
    for (int i = 2; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--hop") == 0) {
            std::ifstream in(argv[i + 1], std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            g_hop = bytes.str();
        } else if (std::strcmp(argv[i], "--compositing") == 0) {
            compositing = argv[i + 1];
        }
    }
    // Comes after the program's own options are read, because GTK may take arguments it knows out
    // of argv, and before any widget is made.
    gtk_init(&argc, &argv);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // The registered name is what the page finds under window.webkit.messageHandlers, and the
    // signal's detail after "::" must match it. Both handlers are in place before the page is
    // loaded, so no mark can arrive unheard.
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "bkfbench", nullptr);
    g_signal_connect(content, "script-message-with-reply-received::bkfbench", G_CALLBACK(on_mark), nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "hop", nullptr);
    g_signal_connect(content, "script-message-with-reply-received::hop", G_CALLBACK(on_hop), nullptr);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1400, 880);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    // Closing the window is what ends gtk_main; the page's "done" mark is only printed and leaves
    // the program running.
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    // The content manager can only be given to a view at construction, so it is passed as a
    // property here.
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
    // Without the option WebKit's default policy stays; any value other than "always" selects
    // never.
    if (compositing)
        webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                         std::strcmp(compositing, "always") == 0
                                                             ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                                                             : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show_all(window);

    // The script stands at the end of the body, so document.body already exists when the page code
    // appends to it.
    std::string page = "<!doctype html><html><body style=\"margin:0;background:#050d10;color:#d8e0e0\">";
    page += rows ? "" : "<h1>Hello</h1>";
    page += "<script>";
    page += kMarks;
    page += rows ? kRows : clock ? kClock : kTrivial;
    page += "</script></body></html>";
    // Only starts the load; the page and its messages are handled once gtk_main runs.
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page.c_str(), "about:blank");
    gtk_main();
    g_object_unref(content);
    return 0;
}
