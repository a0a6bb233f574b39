#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace bkf {

// The failure of a state save.
struct StateError {
    enum class Variant { Write, Serialise, FavoritesFull };
    Variant variant = Variant::Write;
    std::filesystem::path path;  // Write: the file whose writing failed
    std::error_code source;  // Write: the I/O error
    std::string detail;  // Serialise: the writer's error

    std::string text() const
    {
        if (variant == Variant::Serialise)
            return "could not serialise launcher state" + (detail.empty() ? std::string() : ": " + detail);
        if (variant == Variant::FavoritesFull)
            return "the favourites are full";
        return "could not write launcher state to " + path.string();
    }
};

}  // namespace bkf
