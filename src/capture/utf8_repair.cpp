/*
 * Copies valid stretches of text and puts U+FFFD in place of each broken part, then maps original
 * offsets to repaired ones by walking the same units again. Both passes split the text with
 * unit_at, which keeps the offsets in step with the result.
 */
#include "capture/utf8_repair.h"

#include "core/utf8_stream.h"

namespace velqor::capture {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// The character (or the part that becomes one U+FFFD) at text[pos]: its length in the original
// and whether it is valid.
struct Unit {
    std::size_t length;
    bool valid;
};

// The walks advance by this length, so it must be at least 1 at any pos inside the text, or they
// would not end.
Unit unit_at(std::string_view text, std::size_t pos) {
    const Utf8Character character = utf8_character_at(text, pos);
    return {character.valid, character.valid == character.length};
}

} // namespace

std::size_t valid_utf8_prefix(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        // ASCII eight bytes at a time, the common case.
        while (pos + 8 <= text.size()) {
            // ORing the bytes leaves the high bit set if any of the eight is not ASCII.
            unsigned char any_high = 0;
            for (std::size_t i = 0; i < 8; ++i)
                any_high |= static_cast<unsigned char>(text[pos + i]);
            if (any_high & 0x80)
                break;
            pos += 8;
        }
        if (pos >= text.size())
            break;
        if (static_cast<unsigned char>(text[pos]) < 0x80) {
            ++pos;
            continue;
        }
        const Unit unit = unit_at(text, pos);
        if (!unit.valid)
            return pos;
        pos += unit.length;
    }
    return text.size();
}

Utf8Repair::Utf8Repair(std::string_view text) : original_(text) {
    // A guess, not a limit: a single bad byte grows to three.
    repaired_.reserve(text.size() + text.size() / 8);
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t valid = valid_utf8_prefix(text.substr(pos));
        repaired_.append(text.substr(pos, valid));
        pos += valid;
        if (pos < text.size()) {
            pos += unit_at(text, pos).length;
            repaired_.append(replacement);
        }
    }
}

std::size_t Utf8Repair::offset_in_repaired(std::size_t offset) {
    // The walk only moves forward and reads the original text, which must still be alive. For the
    // bytes 61 FF 62, offset 2 gives 4 and offset 3 gives 5, the repaired size.
    while (original_at_ < original_.size()) {
        const Unit unit = unit_at(original_, original_at_);
        if (offset < original_at_ + unit.length)
            break;
        original_at_ += unit.length;
        repaired_at_ += unit.valid ? unit.length : replacement.size();
    }
    return repaired_at_;
}

} // namespace velqor::capture
