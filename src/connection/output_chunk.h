// What the connection worker hands the window in one go: the device's text, split into text
// and colours once, on the connection thread, and when each of its lines arrived.
#pragma once

#include "core/colour_stream.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringView>

#include <cstddef>
#include <string_view>

namespace velqor {

// The line whose first character is text[offset] arrived at `arrived_ms` (milliseconds since
// the epoch): the moment the read that brought its first byte completed.
struct LineArrival {
    qsizetype offset = 0;
    qint64 arrived_ms = 0;

    friend bool operator==(const LineArrival&, const LineArrival&) = default;
};

// From text[offset] on, the text is in `colour`: an index in ansi_colours, or default_colour.
struct ColourRun {
    static constexpr int default_colour = -1;
    qsizetype offset = 0;
    int colour = default_colour;

    friend bool operator==(const ColourRun&, const ColourRun&) = default;
};

struct OutputChunk {
    // The text without its colour sequences; each line break an LF, as the pane keeps it (the
    // device's CR LF, a lone CR), or the paragraph separators the device may send.
    QString text;
    // In the order of the text; the first at offset 0 (the chunk says its own first colour).
    QList<ColourRun> runs;
    // In the order of the text. The first entry is at offset 0 (when the chunk's first byte
    // arrived, also when that continues a line); then one for every line that starts in it.
    QList<LineArrival> arrivals;
    // Not the device's text: the echo of a command sent, or an event's line. What answers the
    // device (triggers) must not take it for the device's output.
    bool local = false;

    // Appends `piece` (no colour sequences) in `colour`.
    void add(QStringView piece, int colour);
};

// The part of `chunk` from text[from] to text[to]: its runs and arrivals moved to count from
// `from`, the colour and arrival in effect there first at offset 0.
OutputChunk chunk_part(const OutputChunk& chunk, qsizetype from, qsizetype to);

// Where a part of `text` from `from` on, of at most `max_units` (at least 1), best ends: after
// its last line break, or, in a line longer than that, between two characters.
qsizetype part_end(QStringView text, qsizetype from, qsizetype max_units);

// The chunk for `text` with its colour sequences, read as a whole stream of its own (starting
// in the default colour; a cut sequence at its end stays text), its lines arrived as
// `arrivals` say in offsets of `text` (none: now).
OutputChunk styled_chunk(QStringView text, const QList<LineArrival>& arrivals = {});

// The length in UTF-16 units of the Unicode decimal digit at text[i], or 0 (the digits a colour
// sequence may hold).
std::size_t unicode_digit_length(std::u16string_view text, std::size_t i);

// Finds where lines start in a stream of text pieces without colour sequences: the first
// character after a line break, or the stream's first; an empty line starts at its line break.
// A line break is what starts a new paragraph in the pane: CR, LF, the paragraph separator.
class LineStarts {
public:
    // Appends to `out` an entry for every line that starts in `piece`, which the stream's text
    // holds from `base` on, arrived at `arrived_ms`.
    void scan(QStringView piece, qsizetype base, qint64 arrived_ms, QList<LineArrival>& out);
    // The next character starts a line (a new connection, or the pane was cleared).
    void reset() { at_line_start_ = true; }

private:
    bool at_line_start_ = true;
};

// Gathers the device's decoded stream, read by read, into a chunk: split into text and colours
// (ColourStream), and each line's arrival noted (LineStarts). What the worker does with every
// read.
class ChunkStream {
public:
    // Adds the read `text` (decoded, with its colour sequences), arrived at `arrived_ms`.
    void add(QStringView text, qint64 arrived_ms);
    // Adds what is held back (a cut colour sequence, a CR) as text: the stream ends.
    void finish(qint64 arrived_ms);
    // What was gathered since the last take; it starts again empty.
    OutputChunk take();
    const OutputChunk& gathered() const { return held_; }
    // A new stream (a new connection): the default colour, nothing held, a line starts.
    void reset();
    // The next character starts a line (an echo or an event line went in between).
    void line_ended() { line_starts_.reset(); }

private:
    template <typename Pass> void hold(qint64 arrived_ms, Pass&& pass);

    ColourStream colours_{unicode_digit_length};
    LineStarts line_starts_;
    OutputChunk held_;
};

// Whether `c` ends a paragraph of the pane.
constexpr bool paragraph_break(char16_t c) {
    return c == u'\r' || c == u'\n' || c == 0x2029 || c == 0xfdd0 || c == 0xfdd1;
}

} // namespace velqor

Q_DECLARE_METATYPE(velqor::OutputChunk)
