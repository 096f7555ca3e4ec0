#include "pane/line_stamps.h"

#include "pane/ansi_splitter.h"

#include <QDateTime>

namespace velqor {

namespace {

// Bright black (90): the dim grey of the theme's colour table.
constexpr QStringView stamp_colour = u"\x1b[90m";

bool line_break(QChar c) {
    return c == u'\r' || c == u'\n' || c == QChar::ParagraphSeparator || c == QChar::LineSeparator;
}

} // namespace

QString line_stamp(qint64 msecs_since_epoch) {
    return QDateTime::fromMSecsSinceEpoch(msecs_since_epoch)
        .toString(QStringLiteral("HH:mm:ss.zzz "));
}

QString stamp_lines(QStringView text, QStringView stamp, bool at_line_start) {
    QString out;
    out.reserve(text.size() + 2 * stamp.size() + 16);
    bool line_start = at_line_start;
    for (const AnsiSegment& segment : split_ansi_text(text)) {
        // Each segment is put back in its own colour, so the stamps in between change none.
        QString colour = QStringLiteral("\x1b[0m");
        if (segment.color)
            colour =
                QStringLiteral("\x1b[") +
                QLatin1StringView(ansi_colours[static_cast<std::size_t>(*segment.color)].code) +
                QLatin1Char('m');
        out += colour;
        const QStringView part = text.mid(segment.start, segment.length);
        qsizetype copied = 0;
        for (qsizetype i = 0; i < part.size(); ++i) {
            if (line_break(part[i])) {
                line_start = true;
            } else if (line_start) {
                out += part.mid(copied, i - copied);
                out += stamp_colour;
                out += stamp;
                out += colour;
                copied = i;
                line_start = false;
            }
        }
        out += part.mid(copied);
    }
    return out;
}

} // namespace velqor
