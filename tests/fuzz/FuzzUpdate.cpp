// minisign keys and signatures, and the update manifest.
#include "app/update/Minisign.h"
#include "app/update/Updater.h"

extern "C" int LLVMFuzzerTestOneInput(unsigned char const* data, std::size_t size)
{
    std::string_view const text(reinterpret_cast<char const*>(data), size);
    auto key = bkf::parse_minisign_key(text);
    auto signature = bkf::parse_minisign_signature(text);
    // One input serves as key, signature and signed message, so verification runs only when the
    // text parses as both.
    if (key && signature)
        (void)bkf::verify_minisign(*key, *signature, text);
    (void)bkf::read_update_manifest(text, "0.1.0", "linux-x86_64");
    // Decoding first also feeds the signature parser bytes that arrive wrapped in base64.
    if (auto decoded = bkf::decode_base64(text))
        (void)bkf::parse_minisign_signature(*decoded);
    return 0;
}
