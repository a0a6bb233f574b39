// A stand-in for the desktop's notification service on a private session bus: it owns
// org.freedesktop.Notifications, writes every notification it is given to a file as one JSON
// line, and lets a test press one of a notification's buttons (or the notification itself,
// action "default") through the method gg.brackenfield.test.FakeNotifications.InvokeAction.
//
// usage: bkf_fake_notifications LOG_FILE
// The log file exists (empty) once the name is owned.

#include <gio/gio.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

// GDBus checks incoming calls against this description before on_call sees them, so on_call
// unpacks parameters without testing their types. A signature changed here has to be changed in
// its format strings too.
constexpr char kIntrospection[] = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
  <interface name="gg.brackenfield.test.FakeNotifications">
    <method name="InvokeAction"><arg type="u" direction="in"/><arg type="s" direction="in"/></method>
  </interface>
</node>)";

constexpr char kPath[] = "/org/freedesktop/Notifications";

// State shared by the bus callbacks, passed to them as user data. It lives on main's stack for as
// long as the loop runs, and the loop pointer is borrowed.
struct Service {
    std::string log;
    // Starts at 1 because 0 in a Notify call means that no earlier notification is replaced.
    guint32 next_id = 1;
    GMainLoop* loop = nullptr;
};

std::string json_string(char const* text)
{
    // GVariant's printer writes a quoted, escaped string; JSON wants double quotes.
    std::string out = "\"";
    for (char const* p = text; *p; ++p) {
        unsigned char const c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

void on_call(GDBusConnection* connection, char const*, char const*, char const* interface, char const* method,
             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data)
{
    auto* service = static_cast<Service*>(data);
    std::string const name = method;
    if (g_str_equal(interface, "gg.brackenfield.test.FakeNotifications") && name == "InvokeAction") {
        guint32 id = 0;
        char const* action = nullptr;
        // "&s" lends a pointer into the parameters instead of copying, so the action is not freed
        // here.
        g_variant_get(parameters, "(u&s)", &id, &action);
        // With no destination named the signal goes to every listener. It is sent before the
        // reply, and the id is not compared with those handed out, so a test may press a button on
        // any number.
        g_dbus_connection_emit_signal(connection, nullptr, kPath, "org.freedesktop.Notifications", "ActionInvoked",
                                      g_variant_new("(us)", id, action), nullptr);
        g_dbus_method_invocation_return_value(invocation, nullptr);
        return;
    }
    if (name == "GetCapabilities") {
        char const* caps[] = {"actions", "body", nullptr};
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
    } else if (name == "GetServerInformation") {
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "fake", "brackenfield", "1", "1.2"));
    } else if (name == "CloseNotification") {
        g_dbus_method_invocation_return_value(invocation, nullptr);
    } else if (name == "Notify") {
        char const *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
        guint32 replaces = 0;
        gint32 timeout = 0;
        g_autoptr(GVariantIter) actions = nullptr;
        g_autoptr(GVariant) hints = nullptr;
        // The strings are borrowed from the parameters, while the iterator and the hints are owned
        // and released by g_autoptr. The icon, hints and timeout are unpacked but not logged.
        g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints, &timeout);
        // A replacement keeps its number and leaves the counter alone: the first two new
        // notifications get 1 and 2, and one that replaces 1 is logged as 1 again.
        guint32 const id = replaces ? replaces : service->next_id++;
        std::string line = "{\"id\":" + std::to_string(id) + ",\"app\":" + json_string(app)
            + ",\"summary\":" + json_string(summary) + ",\"body\":" + json_string(body) + ",\"actions\":[";
        char const* action = nullptr;
        bool first = true;
        // Actions arrive as one flat list in which each key is followed by its label, and they are
        // logged in that same flat order.
        while (g_variant_iter_next(actions, "&s", &action)) {
            line += (first ? "" : ",") + json_string(action);
            first = false;
        }
        line += "]}\n";
        // The temporary stream is closed at the end of this statement, before the reply goes out,
        // so a caller that has its id can already find the line in the file.
        std::ofstream(service->log, std::ios::app) << line;
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
    } else {
        // Any other method gets an error reply, so the caller is not left waiting for an answer.
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: bkf_fake_notifications LOG_FILE\n", stderr);
        return 2;
    }
    Service service{argv[1]};
    g_autoptr(GError) error = nullptr;
    g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        std::fprintf(stderr, "no session bus: %s\n", error->message);
        return 1;
    }
    g_autoptr(GDBusNodeInfo) node = g_dbus_node_info_new_for_xml(kIntrospection, &error);
    GDBusInterfaceVTable const vtable{on_call, nullptr, nullptr, {}};
    // Both interfaces are registered on one path before the name is requested, so a client that
    // sees the name can call at once. The interface list ends with a null pointer.
    for (int i = 0; node->interfaces[i]; ++i)
        g_dbus_connection_register_object(bus, kPath, node->interfaces[i], &vtable, &service, nullptr, &error);
    g_autoptr(GMainLoop) loop = g_main_loop_new(nullptr, FALSE);
    // Set before the name is requested, because the callback for a lost name quits the loop
    // through it.
    service.loop = loop;
    // Losing the name (or never getting it) ends the service.
    g_bus_own_name_on_connection(
        bus, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
        +[](GDBusConnection*, char const*, gpointer data) { std::ofstream(static_cast<Service*>(data)->log, std::ios::app); },
        +[](GDBusConnection*, char const*, gpointer data) { g_main_loop_quit(static_cast<Service*>(data)->loop); }, &service,
        nullptr);
    g_main_loop_run(loop);
    return 0;
}
