// What the connection worker hands the window in one go: the device's text (with its colour
// sequences) and when each of its lines arrived.
#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringView>

namespace velqor {

// The line whose first character is text[offset] arrived at `arrived_ms` (milliseconds since
// the epoch): the moment the read that brought its first byte completed.
struct LineArrival {
    qsizetype offset = 0;
    qint64 arrived_ms = 0;

    friend bool operator==(const LineArrival&, const LineArrival&) = default;
};

struct OutputChunk {
    QString text;
    // In the order of the text. The first entry is at offset 0 (when the chunk's first byte
    // arrived, also when that continues a line); then one for every line that starts in it.
    QList<LineArrival> arrivals;
};

// Finds where lines start in a stream of text pieces: the first character (not a colour
// sequence, not a line break) after a line break, or the stream's first. A line break is what
// starts a new paragraph in the pane: CR, LF, the paragraph separator.
class LineStarts {
public:
    // Appends to `out` an entry for every line that starts in `piece`, which the stream's text
    // holds from `base` on, arrived at `arrived_ms`. `piece` holds whole colour sequences.
    void scan(QStringView piece, qsizetype base, qint64 arrived_ms, QList<LineArrival>& out);
    // The next character starts a line (a new connection, or the pane was cleared).
    void reset() { at_line_start_ = true; }

private:
    bool at_line_start_ = true;
};

// Whether `c` ends a paragraph of the pane.
constexpr bool paragraph_break(char16_t c) {
    return c == u'\r' || c == u'\n' || c == 0x2029 || c == 0xfdd0 || c == 0xfdd1;
}

} // namespace velqor

Q_DECLARE_METATYPE(velqor::OutputChunk)
