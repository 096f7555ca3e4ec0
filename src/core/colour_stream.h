// Reads the device's decoded stream (UTF-16 units, in the pieces its reads bring) once and
// splits it into text and colours: the text without its colour sequences, and the colour of
// each stretch of it (see ansi_colours.h for the grammar). A sequence cut by the end of a read
// and a CR at the very end (the first half of a CR LF, maybe) are held for the next read, so
// where TCP happened to cut the stream changes nothing.
//
// Line breaks come out as the pane keeps them: a CR LF is one LF, a lone CR is an LF, and a CR
// and an LF with a colour sequence between them are two line breaks.
#pragma once

#include "core/ansi_colours.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace velqor {

class ColourStream {
public:
    // The colour of text the device has not coloured.
    static constexpr int default_colour = -1;
    // A held tail longer than this is let through as text, so a device that sends ESC [ and
    // then digits without end cannot make the tail grow without bound.
    static constexpr std::size_t max_held = 64;

    // The length in units of the digit at text[i], or 0 if there is none there.
    using DigitLength = std::size_t (*)(std::u16string_view text, std::size_t i);

    explicit ColourStream(DigitLength digit_length) : digit_length_(digit_length) {}

    // Hands `sink(piece, colour, at)` the text of what is held plus `in`, in order, each piece
    // in its colour (an index in ansi_colours, or default_colour), without the tail that is held
    // back; `at` is where the piece starts in what is held plus `in` (for a lone CR's LF, where
    // the CR is). Pieces are never empty.
    template <typename Sink> void pass(std::u16string_view in, Sink&& sink) {
        if (held_.empty()) {
            split(in, sink);
        } else {
            std::u16string stream = std::move(held_);
            held_.clear();
            stream += in;
            split(stream, sink);
        }
    }

    // Hands over what is held as text (the end of the stream); `at` counts from the held tail.
    template <typename Sink> void flush(Sink&& sink) {
        if (held_.empty())
            return;
        std::u16string tail = std::move(held_);
        held_.clear();
        text(tail, 0, sink);
    }

    // The colour in effect after everything passed.
    int colour() const { return colour_; }
    // Units held back for the next call.
    std::size_t pending() const { return held_.size(); }
    // A new stream: the default colour, nothing held.
    void reset() {
        colour_ = default_colour;
        held_.clear();
    }

private:
    template <typename Sink> void split(std::u16string_view stream, Sink& sink) {
        std::size_t from = 0;            // the next text to hand over
        std::size_t end = stream.size(); // where the released part ends
        for (std::size_t i = stream.find(u'\x1b'); i != std::u16string_view::npos;
             i = stream.find(u'\x1b', i + 1)) {
            const AnsiSequence sequence = find_ansi_sequence(stream, i, digit_length_);
            if (sequence.kind == AnsiSequence::Kind::cut) {
                // Cut off by the end of what arrived: held unless too long to be real.
                if (stream.size() - i <= max_held)
                    end = i;
                break;
            }
            if (sequence.kind == AnsiSequence::Kind::none)
                continue;
            text(stream.substr(from, i - from), from, sink);
            const ColourChange change = ColourChange::of(
                stream.substr(sequence.digits_begin, sequence.digits_end - sequence.digits_begin));
            if (change.kind == ColourChange::Kind::reset)
                colour_ = default_colour;
            else if (change.kind == ColourChange::Kind::set)
                colour_ = change.index;
            from = sequence.end();
            i = sequence.digits_end;
        }
        // A CR at the very end may be the first half of a CR LF cut by the read.
        if (end == stream.size() && end > from && stream[end - 1] == u'\r')
            --end;
        text(stream.substr(from, end - from), from, sink);
        held_.assign(stream.substr(end));
    }

    // Hands over `piece`, with its line breaks as the pane keeps them (a CR at its very end has
    // a colour sequence or the stream's end after it: a lone CR).
    // `at` is where `piece` starts in the stream.
    template <typename Sink> void text(std::u16string_view piece, std::size_t at, Sink& sink) {
        std::size_t from = 0;
        for (std::size_t cr = piece.find(u'\r'); cr != std::u16string_view::npos;
             cr = piece.find(u'\r', cr + 1)) {
            if (cr > from)
                sink(piece.substr(from, cr - from), colour_, at + from);
            // A CR LF: the LF alone goes on; a lone CR becomes an LF.
            if (cr + 1 == piece.size() || piece[cr + 1] != u'\n')
                sink(std::u16string_view(u"\n", 1), colour_, at + cr);
            from = cr + 1;
        }
        if (from < piece.size())
            sink(piece.substr(from), colour_, at + from);
    }

    DigitLength digit_length_;
    int colour_ = default_colour;
    std::u16string held_;
};

} // namespace velqor
