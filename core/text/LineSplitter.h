#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace bkf::text {

// One line of a byte stream, without its line feed. A line longer than the splitter's bound
// is not kept: only that it was too long is reported.
struct InputLine {
    std::string text;
    bool too_long = false;
};

// Cuts a byte stream into lines as it arrives, holding at most `max_bytes` of one line, so a
// caller that never sends a line feed costs that much memory and no more.
class LineSplitter {
public:
    explicit LineSplitter(std::size_t max_bytes)
        : m_max_bytes(max_bytes)
    {
    }

    // Adds bytes of the stream; complete lines are then taken with next().
    void feed(std::string_view bytes)
    {
        while (!bytes.empty()) {
            auto const end = bytes.find('\n');
            std::string_view const part = bytes.substr(0, end);
            if (!m_too_long && m_current.size() + part.size() <= m_max_bytes) {
                m_current.append(part);
            } else {
                // What is kept of a line beyond the bound is dropped at once.
                m_too_long = true;
                m_current.clear();
                m_current.shrink_to_fit();
            }
            if (end == std::string_view::npos)
                return;
            complete();
            bytes.remove_prefix(end + 1);
        }
    }

    // The next complete line, if one is in.
    std::optional<InputLine> next()
    {
        if (m_lines.empty())
            return std::nullopt;
        InputLine line = std::move(m_lines.front());
        m_lines.pop_front();
        return line;
    }

    // At the end of the stream: its last line, when it had no line feed, becomes complete.
    void finish()
    {
        if (m_too_long || !m_current.empty())
            complete();
    }

private:
    void complete()
    {
        m_lines.push_back(InputLine{m_too_long ? std::string() : std::move(m_current), m_too_long});
        m_current.clear();
        m_too_long = false;
    }

    std::size_t m_max_bytes;
    // The line being read.
    std::string m_current;
    bool m_too_long = false;
    std::deque<InputLine> m_lines;
};

}  // namespace bkf::text
