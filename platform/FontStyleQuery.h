#pragma once

#include "platform/FontFamilies.h"

#include <future>
#include <optional>
#include <string>
#include <vector>

namespace bkf::platform {

// Cuts the page's font stacks to the installed families on GLib's worker threads while the
// toolkit starts (asking the font configuration takes some milliseconds); the style is taken
// just before the page is made. Whatever path the start takes, the worker is waited for.
class FontStyleQuery {
public:
    explicit FontStyleQuery(std::vector<FontStack> stacks);
    FontStyleQuery(FontStyleQuery const&) = delete;
    FontStyleQuery& operator=(FontStyleQuery const&) = delete;
    ~FontStyleQuery();

    // The style sheet that declares the stacks (see font_stack_style); waits for the worker.
    std::string const& style();

private:
    std::vector<FontStack> m_stacks;
    std::promise<std::string> m_promise;
    std::future<std::string> m_result;
    std::optional<std::string> m_style;
};

}  // namespace bkf::platform
