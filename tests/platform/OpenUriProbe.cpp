// Opens one URI with the system opener and reports the outcome, so a test can run the opener in
// a process whose desktop (handlers, folders) it has set up.
// usage: bkf_open_uri_probe URI   prints "accepted" or the error text; exits 0 or 1

#include "platform/UriOpener.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: bkf_open_uri_probe URI\n", stderr);
        return 64;
    }
    auto opened = bkf::platform::system_uri_opener()->open(argv[1]);
    std::fputs(opened ? "accepted" : opened.error().c_str(), stdout);
    return opened ? 0 : 1;
}
