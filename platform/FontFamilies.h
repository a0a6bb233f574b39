#pragma once

// The page's font stacks, cut to the families this machine has. The web engine looks up every
// family of a stack, for every size and weight the page uses, before it moves on to the next;
// a family that is not installed costs a full match each time (on a machine with none of the
// preferred families that was most of the first layout), so the window hands the page only
// the families that will be used.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace bkf::platform {

struct FontStack {
    // The custom property the page reads, e.g. "--native-sans".
    std::string property;
    // The preferred families, in order.
    std::vector<std::string> families;
    // What ends the stack, always kept: generic families such as "system-ui, sans-serif".
    std::string generic;
};

// A style sheet that declares each stack on the root element with only the families that
// `installed` accepts, in their order: `:root{--native-sans:"Roboto Condensed",system-ui,sans-serif;}`.
std::string font_stack_style(std::vector<FontStack> const& stacks, std::function<bool(std::string const&)> const& installed);

// Whether asking the system's font matching for `family` gives that family, or one it
// treats as the same (a metric-compatible alias such as one for "Helvetica"), rather than a
// fallback: what the engine accepts for a family of a stack.
bool font_family_installed(std::string const& family);

}  // namespace bkf::platform
