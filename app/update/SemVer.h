#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bkf {

// A semantic version (major.minor.patch, an optional pre-release, build metadata checked and
// then ignored). Only ASCII letters, digits, ".", "-" and "+" pass.
struct SemVer {
    unsigned long long major = 0, minor = 0, patch = 0;
    std::vector<std::string> prerelease;

    // A leading "v" is ignored.
    static std::optional<SemVer> parse(std::string_view text);
    std::strong_ordering operator<=>(SemVer const& other) const;
    bool operator==(SemVer const& other) const { return (*this <=> other) == 0; }
};

}  // namespace bkf
