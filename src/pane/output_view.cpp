#include "pane/output_view.h"

#include "pane/ansi_splitter.h"
#include "pane/capture_layout.h"
#include "window/app_font.h"

#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

namespace velqor {

namespace {

QTextCharFormat foreground_format(const QColor& color) {
    QTextCharFormat format;
    format.setForeground(color);
    return format;
}

// `piece` as one insertText() puts it into the document and toPlainText() gives it back: CR LF,
// a lone CR, LF and the paragraph and frame separators each start a new paragraph, read back as
// "\n"; a line separator reads back as "\n" and a no-break space as a blank.
void append_as_plain_text(QString& out, QStringView piece) {
    for (qsizetype i = 0; i < piece.size(); ++i) {
        const char16_t c = piece[i].unicode();
        switch (c) {
        case u'\r':
            if (i + 1 < piece.size() && piece[i + 1] == u'\n')
                ++i;
            out += u'\n';
            break;
        case u'\n':
        case QChar::ParagraphSeparator:
        case QChar::LineSeparator:
        case 0xfdd0: // QTextBeginningOfFrame
        case 0xfdd1: // QTextEndOfFrame
            out += u'\n';
            break;
        case QChar::Nbsp:
            out += u' ';
            break;
        default:
            out += QChar(c);
        }
    }
}

} // namespace

OutputView::OutputView(QTextEdit* pane, const QColor& default_color)
    : pane_(pane), default_format_(foreground_format(default_color)) {
    for (const auto& entry : ansi_colours)
        color_formats_.push_back(foreground_format(to_qcolor(entry.rgb)));
    pane_->document()->setUndoRedoEnabled(false);
    layout_ = new CaptureLayout(pane_->document());
    pane_->document()->setDocumentLayout(layout_);
    font_ = velqor::fixed_width_font();
    font_.setPointSizeF(pane_->font().pointSizeF());
    font_.setStyleStrategy(QFont::PreferNoShaping);
    pane_->setFont(font_);
}

void OutputView::move_to_end() {
    pane_->moveCursor(QTextCursor::End);
}

void OutputView::insert(QStringView text) {
    QTextCursor cursor = pane_->textCursor();
    insert_at(cursor, text);
}

void OutputView::append_in_place(QStringView text) {
    QScrollBar* vertical = pane_->verticalScrollBar();
    QScrollBar* horizontal = pane_->horizontalScrollBar();
    const int top = vertical->value();
    const int left = horizontal->value();
    QTextCursor cursor(pane_->document());
    cursor.movePosition(QTextCursor::End);
    insert_at(cursor, text);
    vertical->setValue(top);
    horizontal->setValue(left);
}

void OutputView::zoom_in() {
    pane_->zoomIn(1);
}

void OutputView::zoom_out() {
    pane_->zoomOut(1);
}

void OutputView::actual_size() {
    pane_->setFont(font_);
}

void OutputView::insert_at(QTextCursor& cursor, QStringView text) {
    const auto segments = split_ansi_text(text);
    if (!segments.empty()) {
        cursor.beginEditBlock();
        for (const auto& segment : segments) {
            const auto& format = segment.color ? color_formats_[*segment.color] : default_format_;
            cursor.insertText(text.mid(segment.start, segment.length).toString(), format);
        }
        cursor.endEditBlock();
    }
}

QString OutputView::shown_text(QStringView text) {
    QString out;
    out.reserve(text.size());
    // Each segment is one insertText(), so a CR LF with a colour sequence between its two halves
    // is two line breaks, as in the pane.
    for (const auto& segment : split_ansi_text(text))
        append_as_plain_text(out, text.mid(segment.start, segment.length));
    return out;
}

} // namespace velqor
