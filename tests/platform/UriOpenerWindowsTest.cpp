// The URI opener through ShellExecuteExW, to a recording handler registered for the steam
// scheme in the Wine prefix's registry (HKCR, which Wine 8 does not merge from HKCU).

#include "platform/UriOpener.h"
#include "platform/WideText.h"

#include "tests/support/Eventually.h"
#include "tests/support/TempDir.h"

#include <windows.h>

#include <gtest/gtest.h>

using namespace bkf;

namespace {

// A scheme handler for one test: the command records the URI it was given in a file.
class RecordingHandler {
public:
    RecordingHandler(std::wstring scheme, std::filesystem::path const& record)
        : m_scheme(std::move(scheme))
    {
        HKEY key = nullptr;
        RegCreateKeyExW(HKEY_CLASSES_ROOT, m_scheme.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
        RegSetValueExW(key, L"URL Protocol", 0, REG_SZ, reinterpret_cast<BYTE const*>(L""), sizeof(wchar_t));
        RegCloseKey(key);
        std::wstring const command = L"cmd.exe /c echo %1> \"" + record.native() + L"\"";
        RegSetKeyValueW(HKEY_CLASSES_ROOT, (m_scheme + L"\\shell\\open\\command").c_str(), nullptr, REG_SZ, command.c_str(),
                        static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
    }
    ~RecordingHandler() { RegDeleteTreeW(HKEY_CLASSES_ROOT, m_scheme.c_str()); }

private:
    std::wstring m_scheme;
};

}  // namespace

TEST(UriOpenerWindows, HandsTheUriToTheSchemesHandler)
{
    test::TempDir dir;
    auto const record = dir / "opened.txt";
    RecordingHandler steam(L"steam", record);
    auto opener = platform::system_uri_opener();
    std::string const join = "steam://run/1874880//eyJpZCI6ImJtXzEyMzQ1In0/";
    auto opened = opener->open(join);
    ASSERT_TRUE(opened) << opened.error();
    ASSERT_TRUE(test::eventually([&] { return test::read_file(record).find("\r\n") != std::string::npos; }));
    std::string recorded = test::read_file(record);
    recorded.erase(recorded.find_last_not_of("\r\n ") + 1);
    EXPECT_EQ(recorded, join);

    auto refused = opener->open("bkf-no-handler-here://x");
    EXPECT_FALSE(refused);
}
