#include "integration/launch/SteamLaunch.h"

#include "BuildConfig.h"

#include "core/json/JsonWriter.h"

#include <sodium.h>

namespace bkf {

std::string base64_unpadded(std::string_view bytes)
{
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL_NO_PADDING), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<unsigned char const*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL_NO_PADDING);
    // The encoded length counts the terminating zero.
    out.resize(out.size() - 1);
    return out;
}

std::string join_payload(std::string_view normalised_id)
{
    json::JsonWriter w;
    w.begin_object();
    w.key("id");
    w.string(normalised_id);
    w.key("inviteToken");
    w.string("");
    w.end_object();
    return std::move(w).take();
}

std::string join_uri(std::string_view normalised_id)
{
    return "steam://run/" + std::to_string(config::kSteamAppId) + "//" + base64_unpadded(join_payload(normalised_id)) + "/";
}

std::string launch_uri() { return "steam://run/" + std::to_string(config::kSteamAppId); }

}  // namespace bkf
