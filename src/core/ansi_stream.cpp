#include "core/ansi_stream.h"

#include <utility>

namespace velqor {
namespace {

constexpr char escape = '\x1b';

bool ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

// A byte that may belong to the digits of a sequence: an ASCII digit, or a byte of a non-ASCII
// character (the pane takes any Unicode decimal digit; such a code changes no colour, but the
// sequence is still removed, so a cut one must be held as well).
bool digit_like(char c) {
    return ascii_digit(c) || static_cast<unsigned char>(c) >= 0x80;
}

// The sixteen codes with a colour: 30 to 37 and 90 to 97, compared as text.
bool colour_code(std::string_view code) {
    return code.size() == 2 && (code[0] == '3' || code[0] == '9') && code[1] >= '0' &&
           code[1] <= '7';
}

} // namespace

std::string AnsiStream::colour_prefix() const {
    std::string out;
    if (!colour_.empty()) {
        out += "\x1b[";
        out += colour_;
        out += 'm';
    }
    return out;
}

std::string AnsiStream::flush() {
    if (held_.empty())
        return {};
    std::string out = colour_prefix() + held_; // a held tail holds no whole sequence
    held_.clear();
    return out;
}

std::string AnsiStream::pass(std::string_view text) {
    std::string stream = std::move(held_);
    held_.clear();
    stream += text;

    std::string out = colour_prefix();

    std::size_t end = stream.size(); // where the released text ends
    for (std::size_t i = stream.find(escape); i != std::string::npos;
         i = stream.find(escape, i + 1)) {
        std::size_t j = i + 1;
        if (j < stream.size() && stream[j] == '[') {
            ++j;
            while (j < stream.size() && digit_like(stream[j]))
                ++j;
        } else if (j < stream.size()) {
            continue; // ESC and something else: text
        }
        if (j == stream.size()) {
            // Cut off by the end of what arrived: hold it unless it is too long to be real.
            if (stream.size() - i <= max_held)
                end = i;
            break;
        }
        if (stream[j] != 'm')
            continue;
        const std::string_view digits = std::string_view(stream).substr(i + 2, j - i - 2);
        if (digits.empty())
            continue;
        bool ascii = true;
        for (const char c : digits)
            ascii = ascii && ascii_digit(c);
        if (!ascii)
            continue; // other decimal digits: removed by the pane, no colour
        if (digits == "0")
            colour_.clear();
        else if (colour_code(digits))
            colour_ = {digits[0], digits[1]};
    }
    held_ = stream.substr(end);
    if (end == 0)
        return {};
    out.append(stream, 0, end);
    return out;
}

} // namespace velqor
