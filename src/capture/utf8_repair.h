// Makes a piece of text valid UTF-8 for the capture store, moving the offsets that point into it
// along with the text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velqor::capture {

// The length of the valid UTF-8 at the start of `text` (all of it when it is valid): well-formed
// sequences only, no overlong forms, no surrogates, nothing above U+10FFFF.
std::size_t valid_utf8_prefix(std::string_view text);

// Replaces what isn't valid UTF-8 in a piece of text with U+FFFD (EF BF BD), as the Unicode
// standard recommends: each maximal part of a sequence that could have begun a character (a lead
// byte and the continuation bytes that fit it), and each byte that can begin none, becomes one
// U+FFFD. A sequence cut by the end of the piece is such a part. NUL and every other valid code
// point stay as they are.
class Utf8Repair {
public:
    // Repairs `text`; `offset_in_repaired` then moves offsets of `text` to offsets of the result.
    explicit Utf8Repair(std::string_view text);

    const std::string& text() const { return repaired_; }

    // Where the character that holds byte `offset` of the original text starts in the repaired
    // text (text().size() for the original's size). Offsets are asked in increasing order.
    std::size_t offset_in_repaired(std::size_t offset);
    // Offsets may be asked from the start again.
    void restart_offsets() { original_at_ = repaired_at_ = 0; }

private:
    std::string_view original_;
    std::string repaired_;
    // The walk for offset_in_repaired: a character of the original from original_at_, which
    // starts at repaired_at_ in the result.
    std::size_t original_at_ = 0;
    std::size_t repaired_at_ = 0;
};

} // namespace velqor::capture
