/*
 * Converts text to UTF-8 through iconv in one growing buffer. The loop feeds the input, makes room
 * or puts in a replacement character where iconv stops, then flushes the converter and trims the
 * buffer to what was written.
 */
#include "platform/Charset.h"

#include <cerrno>
#include <iconv.h>

namespace bkf::platform {

namespace {

// Owns one iconv descriptor. iconv_open reports failure as -1, not null, so valid() must be asked
// before get() is used.
class Converter {
public:
    explicit Converter(std::string const& charset)
        : m_cd(::iconv_open("UTF-8", charset.c_str()))
    {
    }
    ~Converter()
    {
        if (valid())
            ::iconv_close(m_cd);
    }
    Converter(Converter const&) = delete;
    Converter& operator=(Converter const&) = delete;

    bool valid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return m_cd; }

private:
    iconv_t m_cd;
};

}  // namespace

std::expected<std::string, SystemError> convert_to_utf8(std::string_view bytes, std::string const& charset)
{
    // A charset name with a slash could ask iconv for transliteration or another conversion.
    if (charset.empty() || charset.find('/') != std::string::npos)
        return std::unexpected(SystemError{"iconv_open", EINVAL});
    Converter converter(charset);
    if (!converter.valid())
        return std::unexpected(SystemError{"iconv_open", errno});
    std::string out;
    // Only a first guess: 10 bytes of input get 36 of room, and E2BIG doubles that to 72.
    out.resize(bytes.size() * 2 + 16);
    char* in = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    std::size_t written = 0;
    bool flushing = false;
    for (;;) {
        // Taken afresh in each round, because a resize may move the buffer.
        char* to = out.data() + written;
        std::size_t to_left = out.size() - written;
        std::size_t const r = flushing ? ::iconv(converter.get(), nullptr, nullptr, &to, &to_left)
                                       : ::iconv(converter.get(), &in, &in_left, &to, &to_left);
        written = out.size() - to_left;
        if (r != static_cast<std::size_t>(-1)) {
            if (flushing)
                break;
            // The input is used up; one more call, without input, writes out what the converter
            // still holds.
            flushing = true;
            continue;
        }
        // iconv has moved `in` past what it converted, so the next round goes on from there.
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        if (errno == EILSEQ || errno == EINVAL) {
            // An invalid sequence: one replacement character, then go on after its first byte.
            // A sequence cut off by the end of the text (EINVAL) is one replacement in all.
            if (out.size() - written < 3)
                out.resize(out.size() * 2 + 3);
            out.replace(written, 3, "\xEF\xBF\xBD");
            written += 3;
            if (errno == EINVAL) {
                in_left = 0;
            } else if (in_left > 0) {
                // With "a", a bad byte and "b", iconv stops with in_left 2; this leaves 1, and "b"
                // is converted next.
                ++in;
                --in_left;
            }
            ::iconv(converter.get(), nullptr, nullptr, nullptr, nullptr);
            continue;
        }
        return std::unexpected(SystemError{"iconv", errno});
    }
    out.resize(written);
    return out;
}

}  // namespace bkf::platform
