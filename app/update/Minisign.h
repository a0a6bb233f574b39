#pragma once

// minisign public keys and signatures, verified with libsodium (Ed25519).

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace bkf {

struct MinisignKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> public_key{};
};

struct MinisignSignature {
    bool prehashed = false;  // "ED": the signature covers the BLAKE2b-512 hash of the file
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature{};
};

// The text of a public-key file: "untrusted comment: …" and the Base64 key line. The second
// line alone is accepted too.
std::expected<MinisignKey, std::string> parse_minisign_key(std::string_view key_file);

// The four lines of a signature file.
std::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view signature_file);

// Key ids must match; the signature must cover `message`; the global signature must cover the
// signature and the trusted comment.
std::expected<void, std::string> verify_minisign(MinisignKey const& key, MinisignSignature const& signature,
                                                 std::string_view message);

// Decodes standard Base64 (padding required); nothing on malformed input.
std::expected<std::string, std::string> decode_base64(std::string_view text);

}  // namespace bkf
