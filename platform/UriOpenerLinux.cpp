#include "platform/UriOpener.h"

#include "platform/OwnEnvironment.h"

#include <gio/gio.h>

namespace bkf::platform {

namespace {

// GIO finds the handler the desktop registered for the URI's scheme and starts it with the URI
// as one argument, never through a shell; inside a Flatpak or Snap it asks the desktop portal.
// Success means the handler was started.
class GioOpener final : public UriOpener {
public:
    std::expected<void, std::string> open(std::string const& uri) override
    {
        g_autofree char* scheme = g_uri_parse_scheme(uri.c_str());
        if (!scheme)
            return std::unexpected(std::string("not a link with a scheme"));
        // Outside a sandbox GIO would only say "Operation not supported" when nothing is set to
        // open the scheme; say which. Inside one the portal decides.
        if (!g_file_test("/.flatpak-info", G_FILE_TEST_EXISTS) && !g_getenv("SNAP")) {
            g_autoptr(GAppInfo) handler = g_app_info_get_default_for_uri_scheme(scheme);
            if (!handler)
                return std::unexpected("no application is set to open " + std::string(scheme) + ": links");
        }
        // The handler gets the desktop's environment, not what this process set for itself.
        g_autoptr(GAppLaunchContext) context = g_app_launch_context_new();
        for (auto const& name : own_variables())
            g_app_launch_context_unsetenv(context, name.c_str());
        g_autoptr(GError) error = nullptr;
        if (g_app_info_launch_default_for_uri(uri.c_str(), context, &error))
            return {};
        return std::unexpected(error ? std::string(error->message) : std::string("the desktop could not open the link"));
    }
};

}  // namespace

std::shared_ptr<UriOpener> system_uri_opener() { return std::make_shared<GioOpener>(); }

}  // namespace bkf::platform
