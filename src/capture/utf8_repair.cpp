#include "capture/utf8_repair.h"

namespace velqor::capture {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// A lead byte's promise: the length of its character and the range its second byte must fall
// in (narrower than 80..BF where that rules out overlong forms, surrogates and code points
// above U+10FFFF). Length 0: the byte begins no character.
struct Lead {
    std::size_t length;
    unsigned char second_min;
    unsigned char second_max;
};

Lead lead_of(unsigned char byte) {
    if (byte < 0x80)
        return {1, 0, 0};
    if (byte >= 0xC2 && byte <= 0xDF)
        return {2, 0x80, 0xBF};
    if (byte == 0xE0)
        return {3, 0xA0, 0xBF};
    if (byte == 0xED)
        return {3, 0x80, 0x9F};
    if (byte >= 0xE1 && byte <= 0xEF)
        return {3, 0x80, 0xBF};
    if (byte == 0xF0)
        return {4, 0x90, 0xBF};
    if (byte >= 0xF1 && byte <= 0xF3)
        return {4, 0x80, 0xBF};
    if (byte == 0xF4)
        return {4, 0x80, 0x8F};
    return {0, 0, 0};
}

// The character (or the part that becomes one U+FFFD) at text[pos]: its length in the original
// and whether it is valid.
struct Unit {
    std::size_t length;
    bool valid;
};

Unit unit_at(std::string_view text, std::size_t pos) {
    const Lead lead = lead_of(static_cast<unsigned char>(text[pos]));
    if (lead.length == 0)
        return {1, false};
    std::size_t taken = 1;
    while (taken < lead.length && pos + taken < text.size()) {
        const auto byte = static_cast<unsigned char>(text[pos + taken]);
        const unsigned char min = taken == 1 ? lead.second_min : 0x80;
        const unsigned char max = taken == 1 ? lead.second_max : 0xBF;
        if (byte < min || byte > max)
            break;
        ++taken;
    }
    return {taken, taken == lead.length};
}

} // namespace

std::size_t valid_utf8_prefix(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        // ASCII eight bytes at a time, the common case.
        while (pos + 8 <= text.size()) {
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
