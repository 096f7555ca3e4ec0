// Turns a stream of bytes, arriving in arbitrary pieces, into valid UTF-8. Bytes that can
// never decode are dropped; an incomplete character at the end of a piece is kept and
// completed by the next piece.
#pragma once

#include <string>
#include <string_view>

namespace velqor {

// The UTF-8 character that begins at text[pos]: the bytes it needs (0 when text[pos] can never
// begin one: a stray continuation byte, an overlong or out-of-range lead) and how many of them,
// from pos on, are there and valid (at least 1). Overlong forms, surrogates and code points
// above U+10FFFF are invalid from their second byte on.
struct Utf8Character {
    std::size_t length;
    std::size_t valid;
};
Utf8Character utf8_character_at(std::string_view text, std::size_t pos);

class Utf8Stream {
public:
    // Returns the valid UTF-8 decoded from what was held back plus `bytes`.
    std::string decode(std::string_view bytes);

    // Number of bytes held back for the next call (0 to 3).
    std::size_t pending() const { return held_.size(); }

    // Drops whatever is held back.
    void reset() { held_.clear(); }

private:
    std::string held_;
};

} // namespace velqor
