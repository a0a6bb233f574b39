/*
 * Passes a command line to the process that owns the application id on the session bus. The checks
 * run in order: the id must be valid, a bus must be there, the name must have an owner, and
 * registering must find a remote instance. If one of them fails the caller gets nothing; otherwise
 * g_application_run forwards the arguments and its exit status is returned.
 */
#include "platform/SingleInstance.h"

#include <gio/gio.h>

namespace bkf::platform {

bool session_bus_available()
{
    char const* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    // A variable that is set but empty counts as not set.
    if (address && *address)
        return true;
    char const* runtime = g_getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime)
        return false;
    // With XDG_RUNTIME_DIR=/run/user/1000 this looks for /run/user/1000/bus.
    g_autofree char* socket = g_build_filename(runtime, "bus", nullptr);
    return g_file_test(socket, G_FILE_TEST_EXISTS);
}

namespace {

// Whether the name has an owner on the session bus; false without a session bus.
bool runs_on_session_bus(std::string const& application_id)
{
    // Asked before g_bus_get_sync because GIO may try to launch a bus when it finds no address.
    if (!session_bus_available())
        return false;
    g_autoptr(GError) error = nullptr;
    g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus)
        return false;
    // The bus gets at most 5000 ms to answer; a timeout counts as no owner.
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", application_id.c_str()), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (!reply)
        return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    return owned;
}

}  // namespace

std::optional<int> forward_to_running_instance(std::string const& application_id, std::vector<std::string> const& arguments)
{
    if (!g_application_id_is_valid(application_id.c_str()) || !runs_on_session_bus(application_id))
        return std::nullopt;
    // A launcher-only application: it never becomes the running instance itself, so it cannot
    // end up answering its own command line.
    g_autoptr(GApplication) application = g_application_new(
        application_id.c_str(), static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_COMMAND_LINE | G_APPLICATION_IS_LAUNCHER));
    g_autoptr(GError) error = nullptr;
    // The owner may have quit since NameHasOwner was asked, so being remote is checked here once
    // more.
    if (!g_application_register(application, nullptr, &error) || !g_application_get_is_remote(application))
        return std::nullopt;
    std::vector<char*> argv;
    std::string program = "brackenfield-launcher";
    argv.push_back(program.data());
    // argv needs mutable characters, hence the copy. It must not change once argv points into it.
    std::vector<std::string> copy = arguments;
    for (auto& argument : copy)
        argv.push_back(argument.data());
    // The closing null is not counted in argc: two arguments make four entries and an argc of 3.
    argv.push_back(nullptr);
    return g_application_run(application, static_cast<int>(argv.size() - 1), argv.data());
}

}  // namespace bkf::platform
