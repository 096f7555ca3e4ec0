#include "connection/output_chunk.h"

#include "pane/ansi_splitter.h"

namespace velqor {

void LineStarts::scan(QStringView piece, qsizetype base, qint64 arrived_ms,
                      QList<LineArrival>& out) {
    for (const AnsiSegment& segment : split_ansi_text(piece)) {
        for (qsizetype i = segment.start; i < segment.start + segment.length; ++i) {
            if (paragraph_break(piece[i].unicode())) {
                at_line_start_ = true;
            } else if (at_line_start_) {
                if (out.isEmpty() || out.back().offset != base + i)
                    out.append({base + i, arrived_ms});
                at_line_start_ = false;
            }
        }
    }
}

} // namespace velqor
