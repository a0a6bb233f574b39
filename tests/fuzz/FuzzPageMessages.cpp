// Messages of the page: whatever arrives is either read into a message or answered with a
// rejection that is itself valid JSON; an invocation's arguments are a value of the one parse.
#include "app/lib/PageMessageFormat.h"
#include "core/json/Record.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(unsigned char const* data, std::size_t size)
{
    static bkf::PageMessageFormat const format("f00d");
    std::string_view const text(reinterpret_cast<char const*>(data), size);
    auto message = format.read(text);
    if (!message) {
        auto const answer = bkf::rejection_reply(bkf::page_message_fault_text(message.error()));
        if (!bkf::json::parse(answer.message) || answer.value().front() != '"')
            std::abort();
        return 0;
    }
    if (message->kind == bkf::PageMessage::Kind::Invoke) {
        std::string const arguments = simdjson::minify(message->arguments);
        if (!bkf::json::parse(arguments))
            std::abort();
    }
    return 0;
}
