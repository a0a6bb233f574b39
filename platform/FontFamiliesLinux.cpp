#include "platform/FontFamilies.h"

#include <fontconfig/fontconfig.h>

#include <memory>

namespace bkf::platform {

namespace {

struct PatternDeleter {
    void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;

Pattern family_pattern(FcChar8 const* family)
{
    Pattern pattern(FcPatternCreate());
    if (pattern)
        FcPatternAddString(pattern.get(), FC_FAMILY, family);
    return pattern;
}

// Whether the configuration puts `alias` beside `family` as a family it prefers or accepts in
// its place, rather than as a default for any family: the engine takes such a match for the
// family asked for. Defaults are appended after everything asked for, so a weak sentinel added
// after the family marks where they begin.
bool aliased(FcChar8 const* family, FcChar8 const* alias)
{
    static constexpr FcChar8 kSentinel[] = "-brackenfield-sentinel-";
    Pattern pattern = family_pattern(family);
    FcValue sentinel;
    sentinel.type = FcTypeString;
    sentinel.u.s = kSentinel;
    if (!pattern || !FcPatternAddWeak(pattern.get(), FC_FAMILY, sentinel, FcTrue)
        || !FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern))
        return false;
    FcChar8* name = nullptr;
    for (int i = 0; FcPatternGetString(pattern.get(), FC_FAMILY, i, &name) == FcResultMatch; ++i) {
        if (FcStrCmp(name, kSentinel) == 0)
            return false;
        if (FcStrCmpIgnoreCase(name, alias) == 0)
            return true;
    }
    return false;
}

}  // namespace

bool font_family_installed(std::string const& family)
{
    auto const* name = reinterpret_cast<FcChar8 const*>(family.c_str());
    Pattern pattern = family_pattern(name);
    if (!pattern || !FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern))
        return false;
    FcDefaultSubstitute(pattern.get());
    FcChar8* configured = nullptr;
    if (FcPatternGetString(pattern.get(), FC_FAMILY, 0, &configured) != FcResultMatch)
        return false;
    FcResult result = FcResultNoMatch;
    Pattern match(FcFontMatch(nullptr, pattern.get(), &result));
    FcChar8* matched = nullptr;
    if (!match || FcPatternGetString(match.get(), FC_FAMILY, 0, &matched) != FcResultMatch)
        return false;
    return FcStrCmpIgnoreCase(configured, matched) == 0 || aliased(configured, matched);
}

}  // namespace bkf::platform
