#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace bkf {

// Decodes a body sent with Content-Encoding gzip or deflate as it arrives, for an HTTP client
// that leaves that to its caller (WinHTTP), so that the bound on a body holds for what it
// inflates to: a small compressed body that inflates to gigabytes stops at the bound.
class ContentDecoder {
public:
    enum class Encoding { Identity, Gzip, Deflate };
    enum class Result { Ok, TooLarge, Corrupt };

    // The encoding a Content-Encoding value names; nothing for one this decoder does not know.
    static std::optional<Encoding> encoding_of(std::string_view header);

    explicit ContentDecoder(Encoding encoding);
    ~ContentDecoder();
    ContentDecoder(ContentDecoder&&) noexcept;
    ContentDecoder& operator=(ContentDecoder&&) noexcept;

    // Appends what `bytes` decode to onto `out`, which may hold at most `max_bytes` (0: no bound).
    Result feed(std::string_view bytes, std::string& out, std::size_t max_bytes);
    // The body has ended: Corrupt when its compressed stream had not.
    Result finish() const;

private:
    struct Stream;
    Encoding m_encoding;
    std::unique_ptr<Stream> m_stream;
};

}  // namespace bkf
