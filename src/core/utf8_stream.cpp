#include "core/utf8_stream.h"

namespace velqor {
namespace {

// What a lead byte promises: the length of its sequence and the range its second byte must
// fall in (narrower than 80..BF where that rules out overlongs, surrogates and code points
// above U+10FFFF). Length 0 means the byte can never start a character.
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

} // namespace

Utf8Character utf8_character_at(std::string_view text, std::size_t pos) {
    const Lead lead = lead_of(static_cast<unsigned char>(text[pos]));
    if (lead.length == 0)
        return {0, 1};
    std::size_t taken = 1;
    while (taken < lead.length && pos + taken < text.size()) {
        const auto byte = static_cast<unsigned char>(text[pos + taken]);
        const unsigned char min = taken == 1 ? lead.second_min : 0x80;
        const unsigned char max = taken == 1 ? lead.second_max : 0xBF;
        if (byte < min || byte > max)
            break;
        ++taken;
    }
    return {lead.length, taken};
}

std::string Utf8Stream::decode(std::string_view bytes) {
    const std::string input = held_ + std::string(bytes);
    held_.clear();
    std::string out;
    out.reserve(input.size());
    std::size_t pos = 0;
    while (pos < input.size()) {
        const Utf8Character character = utf8_character_at(input, pos);
        if (character.length == 0) {
            ++pos; // invalid lead or stray continuation byte
            continue;
        }
        const std::size_t taken = character.valid;
        if (taken == character.length)
            out.append(input, pos, taken);
        else if (pos + taken == input.size())
            held_ = input.substr(pos); // so far valid: the next piece may complete it
        pos += taken; // a broken prefix is dropped; decoding resumes at the byte that broke it
    }
    return out;
}

} // namespace velqor
