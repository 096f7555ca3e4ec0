/*
 * Writes a range of the document as an HTML page, one piece per call of next(). The stages run
 * from head through text to tail, and position_, the open colour span and the current paragraph's
 * text carry over between calls. Within the text, each piece is cut at paragraph ends and colour
 * runs, and append_html_text() escapes what lies between. The call that returns false may still
 * have appended text and the end of the page, so the caller has to use its output too.
 */
#include "pane/html_export.h"

#include "pane/capture_layout.h"

#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>

namespace velqor {

namespace {

// Whether append_html_text writes `c` as something else.
bool is_special(char16_t c) {
    // Has to cover each character the switch in append_html_text() changes, since the others are
    // copied unseen. A tab falls under c < 0x20 too, and the switch writes it back unchanged.
    return c < 0x20 || c == u'<' || c == u'>' || c == u'&' || c == u'"' ||
           (c >= 0x7f && c <= 0xa0) || QChar::isSurrogate(c) || c == QChar::LineSeparator ||
           c == QChar::ParagraphSeparator || c == 0xfdd0 || c == 0xfdd1;
}

} // namespace

void append_html_text(QString& html, QStringView text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The characters that stay as they are go in at once.
        const qsizetype plain_start = i;
        // For "a<b" this copies "a", the switch writes "&lt;", and the next round copies "b" and
        // leaves the loop.
        while (i < text.size() && !is_special(text[i].unicode()))
            ++i;
        if (i > plain_start)
            html += text.mid(plain_start, i - plain_start);
        // The text ended in a plain run, so there is no special character to read at i.
        if (i == text.size())
            break;
        const char16_t c = text[i].unicode();
        switch (c) {
        case u'<':
            html += QLatin1String("&lt;");
            break;
        case u'>':
            html += QLatin1String("&gt;");
            break;
        case u'&':
            html += QLatin1String("&amp;");
            break;
        case u'"':
            html += QLatin1String("&quot;");
            break;
        case u'\t':
            html += u'\t';
            break;
        case u'\r':
            // CR LF is one line break, so the LF is consumed here; a lone CR gives a break as
            // well.
            if (i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            html += u'\n';
            break;
        case u'\n':
        case QChar::ParagraphSeparator:
        case QChar::LineSeparator:
        case 0xfdd0: // QTextBeginningOfFrame
        case 0xfdd1: // QTextEndOfFrame
            html += u'\n';
            break;
        case QChar::Nbsp:
            html += u' ';
            break;
        default:
            // ESC, 0x1b, becomes 0x241b. Tab, CR and LF were dealt with above.
            if (c < 0x20)
                html += QChar(char16_t(0x2400 + c)); // ␀ … ␟
            else if (c == 0x7f)
                html += QChar(char16_t(0x2421)); // ␡
            else if (QChar::isHighSurrogate(c) && i + 1 < text.size() &&
                     text[i + 1].isLowSurrogate()) {
                html += QChar(c);
                html += text[++i];
            } else // a C1 control or a lone surrogate
                html += QChar(QChar::ReplacementCharacter);
        }
    }
}

// The document and the layout are held by reference and must outlive the export. The document must
// also stay unchanged until the last piece: the positions are fixed here, and line_ is renewed
// only when the paragraph's start differs.
HtmlExport::HtmlExport(const QTextDocument& document, const CaptureLayout& layout, int start,
                       int end, const QColor& text_colour, const QColor& background,
                       const QString& title, LinePrefix prefix)
    : document_(document), layout_(layout), start_(start), end_(end), text_colour_(text_colour),
      background_(background), title_(title), prefix_(std::move(prefix)), position_(start) {}

void HtmlExport::open_colour(const QColor& colour, QString& html) {
    const bool plain = !colour.isValid() || colour.rgb() == text_colour_.rgb();
    // Nothing to do if the right state holds already: no span for the default colour, or one open
    // in this very colour. Neighbouring runs of one colour thus share a span, and spans never
    // nest.
    if (plain ? !open_.isValid() : open_.isValid() && open_.rgb() == colour.rgb())
        return;
    close_colour(html);
    if (plain)
        return;
    open_ = colour;
    html += QLatin1String("<span style=\"color:");
    const QRgb rgb = colour.rgb();
    // #rrggbb, without QColor::name()'s allocation: one run of a colour after another.
    static constexpr char hex[] = "0123456789abcdef";
    html += u'#';
    for (const int value : {qRed(rgb), qGreen(rgb), qBlue(rgb)}) {
        // The high four bits, then the low four: 0xe5 gives "e" and "5".
        html += QLatin1Char(hex[value >> 4]);
        html += QLatin1Char(hex[value & 15]);
    }
    html += QLatin1String("\">");
}

void HtmlExport::close_colour(QString& html) {
    if (!open_.isValid())
        return;
    html += QLatin1String("</span>");
    open_ = QColor();
}

bool HtmlExport::next(QString& html, int chars) {
    if (stage_ == Stage::head) {
        // The title and both colours go in through one arg() call, which replaces in a single
        // pass; with chained calls a "%2" within the title would be filled in.
        QString title;
        append_html_text(title, title_);
        // A reader drops the line break right after <pre>: the one written here.
        html += QStringLiteral("<!DOCTYPE html>\n"
                               "<html>\n"
                               "<head>\n"
                               "<meta charset=\"utf-8\">\n"
                               "<title>%1</title>\n"
                               "<style>\n"
                               "html { color: %2; background-color: %3; }\n"
                               "pre { margin: 0; font-family: monospace; white-space: pre-wrap; "
                               "overflow-wrap: anywhere; }\n"
                               "</style>\n"
                               "</head>\n"
                               "<body>\n"
                               "<pre>\n")
                    .arg(title, text_colour_.name(), background_.name());
        stage_ = Stage::text;
    }
    if (stage_ == Stage::text) {
        // At least one position per call, so that the export moves on even if chars is 0 or
        // negative. At position 100 with 50 chars and an end of 120, stop is 120.
        const int stop = std::min(end_, position_ + std::max(1, chars));
        while (position_ < stop) {
            const QTextBlock block = document_.findBlock(position_);
            const int block_start = block.position();
            // A paragraph at 100 with five characters has length 6: its text is 100 to 104 and its
            // separator sits at 105.
            const int text_end = block_start + block.length() - 1; // before its separator
            // (A row that continues a long line is no line of its own.)
            if (position_ == block_start && prefix_ && !CaptureLayout::continues(block)) {
                if (const QString prefix = prefix_(block); !prefix.isEmpty()) {
                    close_colour(html);
                    append_html_text(html, prefix);
                }
            }
            // The paragraph's text, taken once however many slices it takes (a cursor over
            // the range would make the layout lay out every paragraph it touches).
            if (line_start_ != block_start) {
                line_ = block.text();
                line_start_ = block_start;
            }
            int piece_end = std::min(text_end, stop);
            // A character outside the basic plane stays whole.
            if (piece_end > position_ && piece_end < std::min(text_end, end_) &&
                line_[piece_end - 1 - block_start].isHighSurrogate())
                ++piece_end;
            for (int at = position_; at < piece_end;) {
                const CaptureLayout::ColourRun run = layout_.colour_run(at);
                // At least one character is taken, so the loop ends whatever the run says, and
                // none beyond the piece: a run to 300 is cut to 110 if the piece ends there.
                const int run_end = std::clamp(run.end, at + 1, piece_end);
                open_colour(run.colour, html);
                append_html_text(html, QStringView(line_).mid(at - block_start, run_end - at));
                at = run_end;
            }
            position_ = piece_end;
            // When stop falls right on the separator, the break is left to the next call; if the
            // export itself ends there, none is written.
            if (position_ == text_end && position_ < stop) {
                // Each line's colours end with it, so every line stands on its own; the rows
                // of a long line go on without a break.
                if (!CaptureLayout::continues(block.next())) {
                    close_colour(html);
                    html += u'\n';
                }
                // Steps over the separator, which counts as a position even between rows that are
                // joined without a break.
                ++position_;
            }
        }
        // A span may still be open here; the next call goes on inside it.
        if (position_ < end_)
            return true;
        close_colour(html);
        line_.clear();
        stage_ = Stage::tail;
    }
    if (stage_ == Stage::tail) {
        html += QLatin1String("</pre>\n</body>\n</html>\n");
        stage_ = Stage::done;
    }
    return false;
}

} // namespace velqor
