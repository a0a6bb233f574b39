/*
 * Opens a URI by passing it as the file of a ShellExecuteEx "open" request, and returns a failure
 * as text with the error number.
 */
#include "platform/UriOpener.h"

#include "platform/WideText.h"

// windows.h first: shellapi.h relies on its macros.
#include <windows.h>

#include <shellapi.h>

namespace bkf::platform {

namespace {

class ShellOpener final : public UriOpener {
public:
    std::expected<void, std::string> open(std::string const& uri) override
    {
        std::wstring const wide = to_wide(uri);
        SHELLEXECUTEINFOW info{};
        info.cbSize = sizeof info;
        // NOASYNC lets the launch finish before the call returns, so it does not depend on this
        // thread living on; NO_UI suppresses the system's error box.
        info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
        info.lpVerb = L"open";
        info.lpFile = wide.c_str();
        info.nShow = SW_SHOWNORMAL;
        if (!ShellExecuteExW(&info))
            return std::unexpected("ShellExecuteEx failed with error " + std::to_string(GetLastError()));
        return {};
    }
};

}  // namespace

std::shared_ptr<UriOpener> system_uri_opener() { return std::make_shared<ShellOpener>(); }

}  // namespace bkf::platform
