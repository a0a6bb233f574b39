/*
 * Decides whether debugging is on: an unset variable or invalid UTF-8 counts as off, " true " as
 * on, "TRUE" as off.
 */
#include "app/lib/DebugFlag.h"

#include "core/text/Utf8.h"

#include <cstdlib>

namespace bkf {

bool debug_flag_from(std::optional<std::string_view> value)
{
    if (!value || !text::is_valid_utf8(*value))
        return false;
    auto const trimmed = text::trim_unicode(*value);
    return trimmed == "1" || trimmed == "yes" || trimmed == "true";
}

bool debug_enabled()
{
    char const* value = std::getenv("BKF_DEBUG");
    return debug_flag_from(value ? std::optional<std::string_view>(value) : std::nullopt);
}

}  // namespace bkf
