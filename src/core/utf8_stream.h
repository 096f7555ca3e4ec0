// Turns a stream of bytes, arriving in arbitrary pieces, into valid UTF-8. Bytes that can
// never decode are dropped; an incomplete character at the end of a piece is kept and
// completed by the next piece.
#pragma once

#include <string>
#include <string_view>

namespace velqor {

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
