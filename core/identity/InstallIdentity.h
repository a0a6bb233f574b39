#pragma once

#include "core/json/Record.h"
#include "core/state/StateStore.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace bkf {

// The salt of the derived id. Changing it changes every derived id.
inline constexpr std::string_view kInstallIdNamespace = "brackenfield-home-desktop/machine-id/r2";

// Yields the machine's identifier as stored, or nothing.
using MachineIdSource = std::function<std::optional<std::string>()>;

struct InstallIdentity {
    std::string id;
    bool machineDerived = false;
};

// The usable machine GUID: trimmed, at least 8 bytes, not a placeholder of only "0" and "-".
std::optional<std::string> read_machine_guid(MachineIdSource const& source);

// SHA-256 over the namespace, a zero byte and the lower-cased GUID; the first 16 bytes made
// into a version-8 UUID with the RFC 9562 variant.
std::string derive_install_id(std::string_view machine_guid);

// The derived id when a machine GUID can be read, otherwise the stored installId.
std::string effective_install_id(StateStore const& store, MachineIdSource const& source);

// The identity shown in debug mode; empty and not derived otherwise.
enum class Debugging { Off, On };

InstallIdentity get_install_identity(Debugging debugging, StateStore const& store, MachineIdSource const& source);

}  // namespace bkf

namespace bkf::json {

template <>
struct RecordTraits<InstallIdentity> {
    using R = InstallIdentity;
    static constexpr std::string_view name = "InstallIdentity";
    static constexpr auto fields = std::tuple{
        field<R>("id", &R::id),
        field<R>("machineDerived", &R::machineDerived),
    };
};

}  // namespace bkf::json
