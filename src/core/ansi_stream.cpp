#include "core/ansi_stream.h"

#include "core/ansi_colours.h"

#include <utility>

namespace velqor {
namespace {

constexpr char escape = '\x1b';

// A byte that may belong to the digits of a sequence: an ASCII digit, or a byte of a non-ASCII
// character (the pane takes any Unicode decimal digit; such a code changes no colour, but the
// sequence is still removed, so a cut one must be held as well).
std::size_t digit_like(std::string_view text, std::size_t i) {
    const char c = text[i];
    return (c >= '0' && c <= '9') || static_cast<unsigned char>(c) >= 0x80 ? 1 : 0;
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
    const std::string_view view = stream;
    for (std::size_t i = view.find(escape); i != std::string::npos; i = view.find(escape, i + 1)) {
        const AnsiSequence sequence = find_ansi_sequence(view, i, digit_like);
        if (sequence.kind == AnsiSequence::Kind::cut) {
            // Cut off by the end of what arrived: hold it unless it is too long to be real.
            if (stream.size() - i <= max_held)
                end = i;
            break;
        }
        if (sequence.kind == AnsiSequence::Kind::none)
            continue;
        const ColourChange change = ColourChange::of(
            view.substr(sequence.digits_begin, sequence.digits_end - sequence.digits_begin));
        if (change.kind == ColourChange::Kind::reset)
            colour_.clear();
        else if (change.kind == ColourChange::Kind::set)
            colour_ = ansi_colours[change.index].code;
    }
    // A CR at the very end may be the first half of a CR LF cut by the read: held, so the pair
    // reaches the pane together and makes one line break, not two.
    if (end == stream.size() && end > 0 && stream[end - 1] == '\r')
        --end;
    held_ = stream.substr(end);
    if (end == 0)
        return {};
    out.append(stream, 0, end);
    return out;
}

} // namespace velqor
