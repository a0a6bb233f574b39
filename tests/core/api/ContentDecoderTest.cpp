/*
 * Round-trips text through zlib and ContentDecoder, then feeds the decoder oversized, cut and
 * altered bodies. One helper builds a compressed body, and the other drives a fresh decoder
 * through feed() for each piece and finish() at the end, stopping at the first result that is not
 * Ok. Both tests go through these helpers, so a result may come from either call.
 */
#include "core/api/ContentDecoder.h"

#include <zlib.h>

#include <gtest/gtest.h>

using namespace bkf;

namespace {

// `text` compressed with the given window bits: 16 + 15 gzip, 15 zlib, -15 raw deflate.
std::string compressed(std::string const& text, int window_bits)
{
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY);
    // The output buffer is never refilled, so it must hold the whole stream for the single
    // Z_FINISH call; resizing to total_out then cuts the unused zero bytes, which would otherwise
    // follow the stream.
    std::string out(deflateBound(&z, static_cast<uLong>(text.size())) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Fed in pieces of `piece` bytes, as a network hands them over.
std::pair<ContentDecoder::Result, std::string> decode(ContentDecoder::Encoding encoding, std::string const& body,
                                                      std::size_t piece, std::size_t max_bytes = 0)
{
    ContentDecoder decoder(encoding);
    std::string out;
    // `piece` must not be zero or the loop would not advance; substr shortens the last piece, and
    // an empty body goes straight to finish().
    for (std::size_t at = 0; at < body.size(); at += piece) {
        auto const result = decoder.feed(std::string_view(body).substr(at, piece), out, max_bytes);
        if (result != ContentDecoder::Result::Ok)
            return {result, out};
    }
    return {decoder.finish(), out};
}

}  // namespace

TEST(ContentDecoder, InflatesEveryFormServersSendInAnyPieces)
{
    std::string text;
    // Records of 14 to 17 bytes make 83,890 bytes in all, more than deflate's 32 KiB window.
    for (int i = 0; i < 5000; ++i)
        text += "{\"id\":\"bm_" + std::to_string(i) + "\"},";
    using E = ContentDecoder::Encoding;
    struct Case {
        E encoding;
        int window_bits;
    };
    for (auto const& c : {Case{E::Gzip, 16 + 15}, Case{E::Deflate, 15}, Case{E::Deflate, -15}}) {
        std::string const body = compressed(text, c.window_bits);
        // One-byte pieces split even the two-byte zlib header, so telling zlib from raw deflate
        // has to work across feeds.
        for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, body.size()}) {
            auto const [result, out] = decode(c.encoding, body, piece);
            EXPECT_EQ(result, ContentDecoder::Result::Ok) << c.window_bits << " in pieces of " << piece;
            EXPECT_EQ(out, text) << c.window_bits << " in pieces of " << piece;
        }
    }
    EXPECT_EQ(ContentDecoder::encoding_of(" GZIP "), E::Gzip);
    EXPECT_EQ(ContentDecoder::encoding_of("x-gzip"), E::Gzip);
    EXPECT_EQ(ContentDecoder::encoding_of(""), E::Identity);
    EXPECT_EQ(ContentDecoder::encoding_of("identity"), E::Identity);
    EXPECT_FALSE(ContentDecoder::encoding_of("br"));
}

// A bomb stops at the bound on what it inflates to; a cut or damaged stream is no body.
TEST(ContentDecoder, BoundsWhatABodyInflatesToAndRefusesDamage)
{
    std::string const zeros(32 * 1024 * 1024, '\0');
    std::string const bomb = compressed(zeros, 16 + 15);
    // Under 64 KiB means at most 16 pieces of 4096 bytes for 32 MiB, so some piece inflates to 2
    // MiB or more and the bound must hold within a single feed.
    ASSERT_LT(bomb.size(), 64u * 1024);
    auto const [too_large, partial] = decode(ContentDecoder::Encoding::Gzip, bomb, 4096, 1024 * 1024);
    EXPECT_EQ(too_large, ContentDecoder::Result::TooLarge);
    EXPECT_LE(partial.size(), 1024u * 1024);

    auto const [plain_large, plain] = decode(ContentDecoder::Encoding::Identity, std::string(2000, 'x'), 512, 1000);
    EXPECT_EQ(plain_large, ContentDecoder::Result::TooLarge);

    std::string const body = compressed(std::string(10000, 'a'), 16 + 15);
    // The first half contains no wrong byte; what gives it away is that the stream has not ended
    // when finish() is called.
    EXPECT_EQ(decode(ContentDecoder::Encoding::Gzip, body.substr(0, body.size() / 2), 100).first,
              ContentDecoder::Result::Corrupt);
    std::string damaged = body;
    damaged[damaged.size() / 2] ^= 0x5A;
    damaged[damaged.size() / 2 + 1] ^= 0x33;
    EXPECT_NE(decode(ContentDecoder::Encoding::Gzip, damaged, 100).first, ContentDecoder::Result::Ok);
    EXPECT_EQ(decode(ContentDecoder::Encoding::Gzip, "not gzip at all", 4).first, ContentDecoder::Result::Corrupt);
}
