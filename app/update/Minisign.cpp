/*
 * Reads minisign key and signature files and checks a message against them with libsodium. Both
 * parsers split the text into lines, decode the Base64 ones and cut the result at fixed offsets,
 * so each decoded length is tested before bytes are copied. Verification then takes the parsed key
 * and signature and makes two checks: one over the message, one over the signature joined with its
 * trusted comment. Failures come back as text, and until verify_minisign succeeds the parsed
 * trusted comment is unproven.
 */
#include "app/update/Minisign.h"

#include <sodium.h>

#include <cstring>
#include <vector>

namespace bkf {

namespace {

// sodium_init returns 1 when the library was already initialised, so only a negative result is a
// failure. The static makes this run once, and a failure is kept for the life of the process.
bool sodium_ready()
{
    static bool const ok = sodium_init() >= 0;
    return ok;
}

// The returned views point into the given text, which must outlive them. Blank lines at the end
// are dropped, but blank lines in between stay and count towards the line totals the parsers test.
std::vector<std::string_view> lines_of(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto const end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    return lines;
}

}  // namespace

std::expected<std::string, std::string> decode_base64(std::string_view text)
{
    if (!sodium_ready())
        return std::unexpected(std::string("libsodium could not start"));
    // Room for every complete group of four characters plus one spare group: 56 characters get 45
    // bytes, of which 42 are used.
    std::string out(text.size() / 4 * 3 + 3, '\0');
    std::size_t length = 0;
    char const* end = nullptr;
    // Given an end pointer, libsodium stops at the first foreign character and still reports
    // success. Comparing the end with that of the text is what rejects trailing characters, line
    // breaks included.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr, &length,
                          &end, sodium_base64_VARIANT_ORIGINAL)
            != 0
        || end != text.data() + text.size())
        return std::unexpected(std::string("malformed Base64"));
    out.resize(length);
    return out;
}

std::expected<MinisignKey, std::string> parse_minisign_key(std::string_view key_file)
{
    auto const lines = lines_of(key_file);
    if (lines.empty() || lines.size() > 2 || (lines.size() == 2 && !lines[0].starts_with("untrusted comment:")))
        return std::unexpected(std::string("not a minisign public key"));
    auto const raw = decode_base64(lines.back());
    // 42 bytes are the 2 of the algorithm, 8 of the key id and 32 of the Ed25519 key.
    if (!raw || raw->size() != 42 || raw->substr(0, 2) != "Ed")
        return std::unexpected(std::string("not a minisign public key"));
    MinisignKey key;
    std::memcpy(key.key_id.data(), raw->data() + 2, 8);
    std::memcpy(key.public_key.data(), raw->data() + 10, 32);
    return key;
}

std::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view signature_file)
{
    auto const lines = lines_of(signature_file);
    if (lines.size() != 4 || !lines[0].starts_with("untrusted comment:") || !lines[2].starts_with("trusted comment: "))
        return std::unexpected(std::string("not a minisign signature"));
    auto const raw = decode_base64(lines[1]);
    // 74 bytes are the 2 of the algorithm, 8 of the key id and 64 of the signature.
    if (!raw || raw->size() != 74)
        return std::unexpected(std::string("not a minisign signature"));
    MinisignSignature sig;
    std::string_view const algorithm = std::string_view(*raw).substr(0, 2);
    if (algorithm == "ED")
        sig.prehashed = true;
    else if (algorithm != "Ed")
        return std::unexpected(std::string("unknown signature algorithm"));
    std::memcpy(sig.key_id.data(), raw->data() + 2, 8);
    std::memcpy(sig.signature.data(), raw->data() + 10, 64);
    // 17 is the length of "trusted comment: " with its space. What follows is kept exactly,
    // because the global signature covers those bytes.
    sig.trusted_comment = std::string(lines[2].substr(17));
    auto const global = decode_base64(lines[3]);
    if (!global || global->size() != 64)
        return std::unexpected(std::string("not a minisign signature"));
    std::memcpy(sig.global_signature.data(), global->data(), 64);
    return sig;
}

std::expected<void, std::string> verify_minisign(MinisignKey const& key, MinisignSignature const& sig, std::string_view message)
{
    if (!sodium_ready())
        return std::unexpected(std::string("libsodium could not start"));
    if (key.key_id != sig.key_id)
        return std::unexpected(std::string("signed with another key"));
    int verified = -1;
    if (sig.prehashed) {
        // The signature covers all 64 bytes of the unkeyed hash, so the buffer size is part of the
        // format.
        unsigned char hash[crypto_generichash_BYTES_MAX];
        crypto_generichash(hash, sizeof hash, reinterpret_cast<unsigned char const*>(message.data()), message.size(), nullptr, 0);
        verified = crypto_sign_verify_detached(sig.signature.data(), hash, sizeof hash, key.public_key.data());
    } else {
        verified = crypto_sign_verify_detached(sig.signature.data(), reinterpret_cast<unsigned char const*>(message.data()),
                                               message.size(), key.public_key.data());
    }
    if (verified != 0)
        return std::unexpected(std::string("signature does not match the file"));
    // The signed text is the 64 raw signature bytes followed directly by the comment, so a comment
    // taken from another signature fails here.
    std::string global(reinterpret_cast<char const*>(sig.signature.data()), sig.signature.size());
    global += sig.trusted_comment;
    if (crypto_sign_verify_detached(sig.global_signature.data(), reinterpret_cast<unsigned char const*>(global.data()),
                                    global.size(), key.public_key.data())
        != 0)
        return std::unexpected(std::string("trusted comment signature does not match"));
    return {};
}

}  // namespace bkf
