// Opens one URI with the system opener and reports the outcome, so a test can run the opener in
// a process whose desktop (handlers, folders) it has set up.
// usage: bkf_open_uri_probe URI   prints "accepted" or the error text; exits 0 or 1
// With BKF_PROBE_OWN_VARIABLES=NAME,NAME… it first sets those as the launcher's own variables.

#include "platform/OwnEnvironment.h"
#include "platform/UriOpener.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: bkf_open_uri_probe URI\n", stderr);
        return 64;
    }
    if (char const* own = std::getenv("BKF_PROBE_OWN_VARIABLES")) {
        for (std::string_view names = own; !names.empty();) {
            auto const comma = names.find(',');
            bkf::platform::set_own_variable(std::string(names.substr(0, comma)).c_str(), "own");
            names = comma == std::string_view::npos ? std::string_view{} : names.substr(comma + 1);
        }
    }
    auto opened = bkf::platform::system_uri_opener()->open(argv[1]);
    std::fputs(opened ? "accepted" : opened.error().c_str(), stdout);
    return opened ? 0 : 1;
}
