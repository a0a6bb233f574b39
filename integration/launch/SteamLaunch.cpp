#include "integration/launch/SteamLaunch.h"

#include "BuildConfig.h"

#include "core/json/JsonWriter.h"

namespace bkf {

std::string base64_unpadded(std::string_view bytes)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    auto byte = [&](std::size_t k) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[k])); };
    for (; i + 3 <= bytes.size(); i += 3) {
        unsigned const v = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
        out += alphabet[v >> 18 & 63];
        out += alphabet[v >> 12 & 63];
        out += alphabet[v >> 6 & 63];
        out += alphabet[v & 63];
    }
    if (bytes.size() - i == 1) {
        unsigned const v = byte(i) << 16;
        out += alphabet[v >> 18 & 63];
        out += alphabet[v >> 12 & 63];
    } else if (bytes.size() - i == 2) {
        unsigned const v = byte(i) << 16 | byte(i + 1) << 8;
        out += alphabet[v >> 18 & 63];
        out += alphabet[v >> 12 & 63];
        out += alphabet[v >> 6 & 63];
    }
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
