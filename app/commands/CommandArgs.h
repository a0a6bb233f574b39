/*
 * Decodes a command's arguments by key from a parsed JSON object, turning a missing key or a value
 * of the wrong shape into a rejection text that names both key and command.
 */
#pragma once

#include "core/json/Record.h"

#include <expected>
#include <string>
#include <string_view>

namespace bkf {

// The bridge's plain-string rejection of an invocation.
struct Rejection {
    std::string text;
};

// Looks up a command's declared arguments by key in the invocation's argument object.
class CommandArgs {
public:
    CommandArgs(std::string_view command, json::Element object)
        : m_command(command)
        , m_object(object)
    {
    }

    // T must be default-constructible, because decoding fills an existing value; a failed decode
    // returns the rejection and drops the half-filled value.
    template <class T>
    std::expected<T, Rejection> required(std::string_view key) const
    {
        json::Element value;
        if (!lookup(key, value))
            return std::unexpected(
                invalid(key, "command " + std::string(m_command) + " missing required key " + std::string(key)));
        T out{};
        if (auto decoded = json::decode_value(value, out); !decoded)
            return std::unexpected(invalid(key, decoded.error().message));
        return out;
    }

private:
    bool lookup(std::string_view key, json::Element& out) const;
    Rejection invalid(std::string_view key, std::string const& detail) const
    {
        return Rejection{"invalid args `" + std::string(key) + "` for command `" + std::string(m_command) + "`: " + detail};
    }

    // A view, so the name's text must outlive this object.
    std::string_view m_command;
    json::Element m_object;
};

}  // namespace bkf
