#include "integration/addons/SteamLibraries.h"

#include "platform/FileRead.h"

#include <algorithm>
#include <cctype>

namespace bkf {

namespace {

struct Token {
    enum class Kind { String, Open, Close, End } kind;
    std::string text;
};

class VdfLexer {
public:
    explicit VdfLexer(std::string_view text)
        : m_text(text)
    {
    }

    Token next()
    {
        for (;;) {
            while (m_pos < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_pos])))
                ++m_pos;
            if (m_pos + 1 < m_text.size() && m_text[m_pos] == '/' && m_text[m_pos + 1] == '/') {
                while (m_pos < m_text.size() && m_text[m_pos] != '\n')
                    ++m_pos;
                continue;
            }
            break;
        }
        if (m_pos >= m_text.size())
            return {Token::Kind::End, {}};
        char const c = m_text[m_pos];
        if (c == '{' || c == '}') {
            ++m_pos;
            return {c == '{' ? Token::Kind::Open : Token::Kind::Close, {}};
        }
        std::string out;
        if (c == '"') {
            ++m_pos;
            while (m_pos < m_text.size() && m_text[m_pos] != '"') {
                char ch = m_text[m_pos++];
                if (ch == '\\' && m_pos < m_text.size()) {
                    char const e = m_text[m_pos++];
                    ch = e == 'n' ? '\n' : e == 't' ? '\t' : e;
                }
                out.push_back(ch);
            }
            ++m_pos;
            return {Token::Kind::String, std::move(out)};
        }
        while (m_pos < m_text.size() && !std::isspace(static_cast<unsigned char>(m_text[m_pos])) && m_text[m_pos] != '{'
               && m_text[m_pos] != '}' && m_text[m_pos] != '"')
            out.push_back(m_text[m_pos++]);
        return {Token::Kind::String, std::move(out)};
    }

private:
    std::string_view m_text;
    std::size_t m_pos = 0;
};

bool equals_folded(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool is_number(std::string_view s)
{
    return !s.empty() && std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::vector<std::filesystem::path> parse_library_folders(std::string_view vdf)
{
    std::vector<std::filesystem::path> out;
    VdfLexer lexer(vdf);
    // Depth 1 is inside "libraryfolders"; depth 2 inside one numbered library.
    int depth = 0;
    std::string key;
    bool have_key = false;
    for (int guard = 0; guard < 1'000'000; ++guard) {
        Token token = lexer.next();
        if (token.kind == Token::Kind::End)
            break;
        if (token.kind == Token::Kind::Open) {
            ++depth;
            have_key = false;
            continue;
        }
        if (token.kind == Token::Kind::Close) {
            if (--depth < 0)
                break;
            have_key = false;
            continue;
        }
        if (!have_key) {
            key = std::move(token.text);
            have_key = true;
            continue;
        }
        have_key = false;
        if (depth == 1 && is_number(key))
            out.emplace_back(token.text);
        else if (depth == 2 && equals_folded(key, "path"))
            out.emplace_back(token.text);
    }
    return out;
}

std::vector<std::filesystem::path> steam_libraries(EnvironmentLookup const& environment)
{
    std::vector<std::filesystem::path> roots;
    if (auto home = environment("HOME"); home && !home->empty()) {
        std::filesystem::path const h = *home;
        roots = {h / ".steam/steam", h / ".steam/root", h / ".local/share/Steam",
                 h / ".var/app/com.valvesoftware.Steam/.local/share/Steam", h / "snap/steam/common/.local/share/Steam"};
    }
    std::vector<std::filesystem::path> libraries;
    auto add = [&](std::filesystem::path const& candidate) {
        std::error_code error;
        auto const canonical = std::filesystem::canonical(candidate, error);
        if (error || !std::filesystem::is_directory(canonical, error))
            return;
        if (std::ranges::find(libraries, canonical) == libraries.end())
            libraries.push_back(canonical);
    };
    for (auto const& root : roots) {
        add(root);
        for (auto const& listing : {root / "steamapps/libraryfolders.vdf", root / "config/libraryfolders.vdf"}) {
            if (auto text = platform::read_small_regular_file(listing, 1 << 20))
                for (auto const& library : parse_library_folders(*text))
                    add(library);
        }
    }
    return libraries;
}

}  // namespace bkf
