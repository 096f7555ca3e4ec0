// The device's colour sequences, ESC [ digits m, and the sixteen colours they set. One grammar
// for both readers of the stream: the worker's carry of the colour across reads (UTF-8 bytes)
// and the pane's splitting of each chunk (UTF-16 units). Each reader says what a digit is in its
// encoding; the pane takes any Unicode decimal digit, so a sequence of such digits is removed,
// but only ASCII codes ever match: "0" returns to the default colour, 30 to 37 and 90 to 97 set
// a colour, and every other code changes nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace velqor {

struct Rgb {
    std::uint8_t red, green, blue;
};

struct AnsiColour {
    const char* code; // "30" … "37", "90" … "97"
    Rgb rgb;
};

// The sixteen foreground colours the device uses, in the order of their codes.
inline constexpr std::array<AnsiColour, 16> ansi_colours = {{
    {"30", {0, 0, 0}},
    {"31", {205, 49, 49}},
    {"32", {13, 188, 121}},
    {"33", {229, 229, 16}},
    {"34", {36, 114, 200}},
    {"35", {188, 63, 188}},
    {"36", {17, 168, 205}},
    {"37", {229, 229, 229}},
    {"90", {102, 102, 102}},
    {"91", {241, 76, 76}},
    {"92", {35, 209, 139}},
    {"93", {245, 245, 67}},
    {"94", {59, 142, 234}},
    {"95", {214, 112, 214}},
    {"96", {41, 184, 219}},
    {"97", {255, 255, 255}},
}};

// What a sequence with the code `digits` does.
struct ColourChange {
    enum class Kind { none, reset, set };
    Kind kind = Kind::none;
    int index = -1; // in ansi_colours, for set

    static ColourChange of(std::basic_string_view<char16_t> digits) { return decode(digits); }
    static ColourChange of(std::string_view digits) { return decode(digits); }

private:
    template <typename Char> static ColourChange decode(std::basic_string_view<Char> digits) {
        if (digits.size() == 1 && digits[0] == Char('0'))
            return {Kind::reset, -1};
        if (digits.size() == 2 && (digits[0] == Char('3') || digits[0] == Char('9')) &&
            digits[1] >= Char('0') && digits[1] <= Char('7'))
            return {Kind::set, (digits[0] == Char('9') ? 8 : 0) + int(digits[1] - Char('0'))};
        return {};
    }
};

// A colour sequence looked for at an ESC.
struct AnsiSequence {
    enum class Kind {
        none,     // not a colour sequence: the ESC is text
        cut,      // could still become one: the text ends before its "m"
        complete, // ESC [ digits m
    };
    Kind kind = Kind::none;
    std::size_t digits_begin = 0; // the code, for complete
    std::size_t digits_end = 0;   // the "m", for complete

    std::size_t end() const { return digits_end + 1; } // past the "m"
};

// The colour sequence starting at `text[i]` (an ESC). `digit_length(text, j)` gives the length in
// code units of the digit at `j`, or 0 if there is none.
template <typename Char, typename DigitLength>
AnsiSequence find_ansi_sequence(std::basic_string_view<Char> text, std::size_t i,
                                DigitLength digit_length) {
    std::size_t j = i + 1;
    if (j == text.size())
        return {AnsiSequence::Kind::cut};
    if (text[j] != Char('['))
        return {};
    ++j;
    while (j < text.size()) {
        const std::size_t n = digit_length(text, j);
        if (n == 0)
            break;
        j += n;
    }
    if (j == text.size())
        return {AnsiSequence::Kind::cut};
    if (text[j] != Char('m') || j == i + 2)
        return {};
    return {AnsiSequence::Kind::complete, i + 2, j};
}

} // namespace velqor
