#pragma once

// JSON allows number literals of any size; the parser holds numbers as 64-bit integers or
// doubles and refuses a document with a literal beyond both. So that such a literal fails
// only a member that reads it (and a member that ignores it does not fail the document), the
// literal is rewritten before parsing, and what it was is remembered for the decoders.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bkf::json {

struct RewrittenNumber {
    // The value the rewritten document carries in its place.
    double value = 0;
    // The literal as the document wrote it.
    std::string literal;
    // An integer beyond 64 bits (rewritten as the nearest double), or else a number beyond the
    // range of double (rewritten as the largest double of its sign).
    bool integer = true;
};

struct NumberRewrite {
    std::string text;
    std::vector<RewrittenNumber> numbers;
};

// The document with every literal beyond both 64-bit integers and doubles replaced by an
// in-range double; nothing when there is no such literal. Malformed literals are left as they
// are, so the parser still refuses them.
std::optional<NumberRewrite> rewrite_out_of_range_numbers(std::string_view text);

}  // namespace bkf::json
