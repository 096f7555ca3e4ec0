/*
 * Walks the UTF-16 text from one escape character to the next and cuts it where a complete colour
 * sequence stands, carrying the colour in effect from cut to cut.
 */
#include "pane/ansi_splitter.h"

#include "connection/output_chunk.h"

#include <string_view>

namespace velqor {
namespace {

constexpr char16_t escape = 0x1b;

} // namespace

std::vector<AnsiSegment> split_ansi_text(QStringView text) {
    const std::u16string_view units(text.utf16(), std::size_t(text.size()));
    std::vector<AnsiSegment> segments;
    std::optional<int> color;
    std::size_t plain_start = 0;
    auto flush = [&](std::size_t end) {
        if (end > plain_start)
            segments.push_back({qsizetype(plain_start), qsizetype(end - plain_start), color});
    };
    for (std::size_t i = units.find(escape); i != std::u16string_view::npos;
         i = units.find(escape, i + 1)) {
        const AnsiSequence sequence = find_ansi_sequence(units, i, unicode_digit_length);
        // A sequence that isn't complete stays in the text, because plain_start doesn't move.
        if (sequence.kind != AnsiSequence::Kind::complete)
            continue;
        // Must come before the colour changes, since flush reads it by reference.
        flush(i);
        const ColourChange change = ColourChange::of(
            units.substr(sequence.digits_begin, sequence.digits_end - sequence.digits_begin));
        if (change.kind == ColourChange::Kind::reset)
            color.reset();
        else if (change.kind == ColourChange::Kind::set)
            color = change.index;
        // For "a", ESC, "[31m", "b" the segments start at 0 and 6, each of length 1.
        plain_start = sequence.end();
        i = sequence.digits_end; // the next search starts past the "m"
    }
    flush(units.size());
    return segments;
}

} // namespace velqor
