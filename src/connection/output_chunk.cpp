/*
 * Turns text with colour sequences into chunks: plain text plus lists that say from which offset a
 * colour or an arrival time holds. styled_chunk converts a complete text at once, while
 * ChunkStream gathers pieces as they come until take() hands them over. part_end and chunk_part
 * serve to cut a chunk into smaller ones.
 */
#include "connection/output_chunk.h"

#include "core/colour_stream.h"

#include <QChar>
#include <QDateTime>

#include <algorithm>
#include <utility>

namespace velqor {

// Colours go from the stream into the runs unconverted, so the two constants must agree.
static_assert(ColourRun::default_colour == ColourStream::default_colour);

// The run is added before the text, while text.size() is still the start of the piece. "ab" and
// "c" in colour 1, then "d" in colour 2, give runs at 0 and 3.
void OutputChunk::add(QStringView piece, int colour) {
    if (piece.isEmpty())
        return;
    if (runs.isEmpty() || runs.back().colour != colour)
        runs.append({text.size(), colour});
    text += piece;
}

OutputChunk chunk_part(const OutputChunk& chunk, qsizetype from, qsizetype to) {
    OutputChunk part;
    part.text = chunk.text.mid(from, to - from);
    part.local = chunk.local;
    // What is in effect at `from`: the last entry at or before it, moved to 0; then the entries
    // inside, moved by `from`.
    const auto take = [&](const auto& entries, auto& out) {
        // Relies on ascending offsets. Entries at 0, 5 and 9 with from 6 and to 10 come out at 0
        // (the one from 5) and 3.
        qsizetype i = 0;
        while (i + 1 < entries.size() && entries[i + 1].offset <= from)
            ++i;
        if (entries.isEmpty())
            return;
        out.append(entries[i]);
        out.back().offset = 0;
        for (++i; i < entries.size() && entries[i].offset < to; ++i) {
            out.append(entries[i]);
            out.back().offset -= from;
        }
    };
    take(chunk.runs, part.runs);
    take(chunk.arrivals, part.arrivals);
    return part;
}

qsizetype part_end(QStringView text, qsizetype from, qsizetype max_units) {
    if (text.size() - from <= max_units)
        return text.size();
    // At least one unit is taken, so a caller that goes on from the returned end always advances.
    const qsizetype end = from + std::max<qsizetype>(1, max_units);
    // Searches backwards for the last break and cuts just after it: with a break at index 2, from
    // 0 and max_units 5, the result is 3.
    for (qsizetype i = end; i > from; --i) {
        if (paragraph_break(text[i - 1].unicode()))
            return i;
    }
    // One long line: a surrogate pair stays whole.
    if (text[end - 1].isHighSurrogate() && text[end].isLowSurrogate())
        return end - 1 > from ? end - 1 : end + 1;
    return end;
}

// Gives the digit's length in UTF-16 units: 2 for one stored as a surrogate pair, 0 for no digit.
// `i` must lie inside the text.
std::size_t unicode_digit_length(std::u16string_view text, std::size_t i) {
    const QChar c(text[i]);
    if (c.isHighSurrogate() && i + 1 < text.size() && QChar(text[i + 1]).isLowSurrogate()) {
        const char32_t ucs4 = QChar::surrogateToUcs4(c, QChar(text[i + 1]));
        return QChar::isDigit(ucs4) ? 2 : 0;
    }
    return c.isDigit() ? 1 : 0;
}

OutputChunk styled_chunk(QStringView text, const QList<LineArrival>& arrivals) {
    OutputChunk chunk;
    chunk.text.reserve(text.size());
    const QList<LineArrival> now = {{0, QDateTime::currentMSecsSinceEpoch()}};
    const QList<LineArrival>& in = arrivals.isEmpty() ? now : arrivals;
    // Each arrival moves to where the text it points at went (a colour sequence's, to the text
    // after it).
    qsizetype next = 0;
    const auto arrive_until = [&](qsizetype source_end, qsizetype source_at) {
        for (; next < in.size() && in[next].offset < source_end; ++next) {
            // An arrival inside a skipped sequence lies before source_at, and the maximum puts it
            // at the start of the piece.
            const qsizetype into = std::max<qsizetype>(0, in[next].offset - source_at);
            chunk.arrivals.append({chunk.text.size() + into, in[next].arrived_ms});
        }
    };
    ColourStream stream(unicode_digit_length);
    qsizetype base = 0; // where the stream's `at` counts from in `text`
    const auto sink = [&](std::u16string_view piece, int colour, std::size_t at) {
        const qsizetype from = base + qsizetype(at);
        // Must run before the piece is added, as it takes chunk.text.size() for the start of the
        // piece.
        arrive_until(from + qsizetype(piece.size()), from);
        chunk.add(QStringView(piece.data(), qsizetype(piece.size())), colour);
    };
    stream.pass(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                    std::size_t(text.size())),
                sink);
    // The units still pending are the tail of the text, and flush counts from their start: 3
    // pending of 10 give a base of 7.
    base = text.size() - qsizetype(stream.pending());
    stream.flush(sink);
    // Arrivals with no text after them go to the end.
    for (; next < in.size(); ++next)
        chunk.arrivals.append({chunk.text.size(), in[next].arrived_ms});
    return chunk;
}

template <typename Pass> void ChunkStream::hold(qint64 arrived_ms, Pass&& pass) {
    const qsizetype before = held_.text.size();
    pass([this](std::u16string_view piece, int colour, std::size_t) {
        held_.add(QStringView(piece.data(), qsizetype(piece.size())), colour);
    });
    // A piece that yields no text, such as a bare colour sequence, records no arrival.
    if (held_.text.size() == before)
        return;
    // A chunk's first text gets an entry at 0 even in mid-line; scan then adds no second one
    // there.
    if (before == 0)
        held_.arrivals.append({0, arrived_ms});
    line_starts_.scan(QStringView(held_.text).mid(before), before, arrived_ms, held_.arrivals);
}

void ChunkStream::add(QStringView text, qint64 arrived_ms) {
    hold(arrived_ms, [&](auto&& sink) {
        colours_.pass(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                          std::size_t(text.size())),
                      sink);
    });
}

void ChunkStream::finish(qint64 arrived_ms) {
    hold(arrived_ms, [&](auto&& sink) { colours_.flush(sink); });
}

// Empties held_ only: colours_ and line_starts_ carry on, so the next chunk may begin in mid-line.
OutputChunk ChunkStream::take() {
    return std::exchange(held_, {});
}

void ChunkStream::reset() {
    colours_.reset();
    line_starts_.reset();
}

// The entry goes to the first character after a break, not to the break. When a piece ends with a
// break, the new line therefore gets the time of the later piece that starts it; at_line_start_
// remembers this between calls.
void LineStarts::scan(QStringView piece, qsizetype base, qint64 arrived_ms,
                      QList<LineArrival>& out) {
    for (qsizetype i = 0; i < piece.size(); ++i) {
        const bool line_break = paragraph_break(piece[i].unicode());
        if (at_line_start_ && (out.isEmpty() || out.back().offset != base + i))
            out.append({base + i, arrived_ms});
        at_line_start_ = line_break;
    }
}

} // namespace velqor
