/*
 * Builds one CSS rule from the font stacks, asking the caller's predicate about each family and
 * quoting the names it accepts.
 */
#include "platform/FontFamilies.h"

namespace bkf::platform {

namespace {

// Quotes and backslashes get a backslash so that a name cannot end its string early. The space
// after a hex escape ends it, or a following "b" would count as another digit.
void append_css_string(std::string& out, std::string_view text)
{
    out += '"';
    for (char const c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n' || c == '\r' || c == '\f') {
            // A line break cannot stand in a CSS string; its escape can.
            out += c == '\n' ? "\\a " : c == '\r' ? "\\d " : "\\c ";
        } else {
            out += c;
        }
    }
    out += '"';
}

}  // namespace

std::string font_stack_style(std::vector<FontStack> const& stacks, std::function<bool(std::string const&)> const& installed)
{
    std::string style = ":root{";
    for (auto const& stack : stacks) {
        style += stack.property;
        style += ':';
        for (auto const& family : stack.families) {
            if (!installed(family))
                continue;
            append_css_string(style, family);
            style += ',';
        }
        // Each family left its own comma, so the generic part follows directly, also when no
        // family was accepted.
        style += stack.generic;
        style += ';';
    }
    style += '}';
    return style;
}

}  // namespace bkf::platform
