/*
 * Gives an installation its id: hashed from the machine's GUID when that is usable, otherwise the
 * one kept in the state store. Both the choice of id and the derived flag rest on
 * read_machine_guid, so its tests decide them together.
 */
#include "core/identity/InstallIdentity.h"

#include "core/Uuid.h"
#include "core/text/Utf8.h"

#include <algorithm>
#include <sodium.h>

namespace bkf {

std::optional<std::string> read_machine_guid(MachineIdSource const& source)
{
    std::optional<std::string> raw = source ? source() : std::nullopt;
    if (!raw || !text::is_valid_utf8(*raw))
        return std::nullopt;
    // A view into raw, hence the copy made on return.
    std::string_view const trimmed = text::trim_unicode(*raw);
    if (trimmed.size() < 8)
        return std::nullopt;
    if (std::ranges::all_of(trimmed, [](char c) { return c == '0' || c == '-'; }))
        return std::nullopt;
    return std::string(trimmed);
}

std::string derive_install_id(std::string_view machine_guid)
{
    std::string message(kInstallIdNamespace);
    message.push_back('\0');
    // Trimmed and lower-cased so that the same GUID in other case or spacing gives the same id.
    message += text::ascii_lower(text::trim_unicode(machine_guid));

    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<unsigned char const*>(message.data()), message.size());

    std::array<std::uint8_t, 16> bytes{};
    std::copy_n(digest, bytes.size(), bytes.begin());
    // Sets the version and keeps the low four bits: 0xF7 becomes 0x87.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x80);
    // Sets the variant's top bits to 10 and keeps the low six: 0xC5 becomes 0x85.
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    return format_uuid(bytes);
}

std::string effective_install_id(StateStore const& store, MachineIdSource const& source)
{
    std::string stored = store.install_id();
    auto const guid = read_machine_guid(source);
    if (!guid)
        return stored;
    return derive_install_id(*guid);
}

InstallIdentity get_install_identity(Debugging debugging, StateStore const& store, MachineIdSource const& source)
{
    if (debugging == Debugging::Off)
        return {};
    std::string id = effective_install_id(store, source);
    bool const derived = read_machine_guid(source).has_value();
    return {std::move(id), derived};
}

}  // namespace bkf
