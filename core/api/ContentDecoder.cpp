/*
 * Inflates a compressed body chunk by chunk with zlib, appending to the caller's string until a
 * size bound would be passed. The header value selects the encoding, feed then takes the chunks in
 * their order, and finish tells whether the compressed stream reached its end. The zlib state
 * lives on between calls, together with the first bytes of a deflate body, so that decoding can
 * start over in raw mode.
 */
#include "core/api/ContentDecoder.h"

#include <zlib.h>

#include <algorithm>
#include <array>

namespace bkf {

struct ContentDecoder::Stream {
    z_stream z{};
    bool ready = false;
    bool ended = false;
    // "deflate" is meant to be a zlib stream, but some servers send it raw; the first bytes tell.
    bool raw_tried = false;
    std::string head;

    ~Stream()
    {
        if (ready)
            inflateEnd(&z);
    }

    // Also used to start over: the old zlib state is released first, and the zeroed z_stream
    // selects zlib's default allocators.
    bool start(int window_bits)
    {
        if (ready)
            inflateEnd(&z);
        z = z_stream{};
        ready = inflateInit2(&z, window_bits) == Z_OK;
        return ready;
    }
};

namespace {

std::string lowered_trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    std::string out(text);
    std::ranges::transform(out, out.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return out;
}

}  // namespace

std::optional<ContentDecoder::Encoding> ContentDecoder::encoding_of(std::string_view header)
{
    // The whole value has to be one name: " GZIP" matches, a list such as "gzip, deflate" does
    // not.
    std::string const name = lowered_trimmed(header);
    if (name.empty() || name == "identity")
        return Encoding::Identity;
    if (name == "gzip" || name == "x-gzip")
        return Encoding::Gzip;
    if (name == "deflate")
        return Encoding::Deflate;
    return std::nullopt;
}

ContentDecoder::ContentDecoder(Encoding encoding)
    : m_encoding(encoding)
{
    if (encoding == Encoding::Identity)
        return;
    // A failed start is not reported here; ready stays false and feed returns Corrupt.
    m_stream = std::make_unique<Stream>();
    // 16 + 15: a gzip member; 15: a zlib stream.
    m_stream->start(encoding == Encoding::Gzip ? 16 + MAX_WBITS : MAX_WBITS);
}

ContentDecoder::~ContentDecoder() = default;
// zlib's state points back to its z_stream, so the Stream stays at its heap address and only the
// pointer moves.
ContentDecoder::ContentDecoder(ContentDecoder&&) noexcept = default;
ContentDecoder& ContentDecoder::operator=(ContentDecoder&&) noexcept = default;

namespace {

using Result = ContentDecoder::Result;

}  // namespace

ContentDecoder::Result ContentDecoder::feed(std::string_view bytes, std::string& out, std::size_t max_bytes)
{
    auto const room = [&](std::size_t more) {
        // Subtracting instead of adding avoids overflow: with a bound of 100 and 90 bytes held, 10
        // more fit and 11 do not.
        return max_bytes == 0 || (out.size() <= max_bytes && more <= max_bytes - out.size());
    };
    if (m_encoding == Encoding::Identity) {
        if (!room(bytes.size()))
            return Result::TooLarge;
        out.append(bytes);
        return Result::Ok;
    }
    Stream& s = *m_stream;
    auto const inflate_into = [&](std::string_view input) {
        if (!s.ready)
            return Result::Corrupt;
        std::array<unsigned char, 16 * 1024> buffer{};
        s.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
        s.z.avail_in = static_cast<uInt>(input.size());
        while (s.z.avail_in > 0 && !s.ended) {
            s.z.next_out = buffer.data();
            s.z.avail_out = static_cast<uInt>(buffer.size());
            int const status = inflate(&s.z, Z_NO_FLUSH);
            std::size_t const produced = buffer.size() - s.z.avail_out;
            if (status != Z_OK && status != Z_STREAM_END && !(status == Z_BUF_ERROR && produced > 0))
                return Result::Corrupt;
            // Checked before appending, so out does not grow past the bound and at most one 16 KiB
            // buffer is inflated in excess.
            if (!room(produced))
                return Result::TooLarge;
            out.append(reinterpret_cast<char const*>(buffer.data()), produced);
            s.ended = status == Z_STREAM_END;
        }
        return Result::Ok;
    };
    // Until the two bytes of a zlib header have been read, what came is kept to be read again.
    bool const undecided = m_encoding == Encoding::Deflate && !s.raw_tried && s.z.total_in < 2;
    if (undecided)
        s.head.append(bytes);
    Result const result = inflate_into(bytes);
    // A raw stream normally fails the zlib header check before any output. If the first chunk was
    // a single byte, head holds it along with this chunk, so the raw attempt starts from the
    // body's first byte. raw_tried keeps this to one attempt.
    if (result == Result::Corrupt && undecided && s.z.total_out == 0) {
        s.raw_tried = true;
        std::string const head = std::move(s.head);
        return s.start(-MAX_WBITS) ? inflate_into(head) : Result::Corrupt;
    }
    if (!undecided || s.z.total_in >= 2)
        s.head.clear();
    return result;
}

ContentDecoder::Result ContentDecoder::finish() const
{
    // Identity has no m_stream to ask, so this test must come first.
    if (m_encoding == Encoding::Identity)
        return Result::Ok;
    return m_stream->ended ? Result::Ok : Result::Corrupt;
}

}  // namespace bkf
