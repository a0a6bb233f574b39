// Messages of the page's bridge: whatever arrives is either read into a request or answered
// with a rejection that is itself valid JSON; a request's arguments are valid JSON text.
#include "app/lib/BridgeProtocol.h"
#include "core/json/Record.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(unsigned char const* data, std::size_t size)
{
    static bkf::BridgeProtocol const protocol("f00d");
    std::string_view const text(reinterpret_cast<char const*>(data), size);
    auto request = protocol.read(text);
    if (!request) {
        if (!bkf::json::parse(request.error()))
            std::abort();
        return 0;
    }
    if (request->kind == bkf::BridgeRequest::Kind::Invoke && !bkf::json::parse(request->args_json))
        std::abort();
    return 0;
}
