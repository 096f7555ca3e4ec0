/*
 * Writes text into a QTextEdit, one character format per coloured segment. insert and
 * append_in_place both end in insert_at and differ in the cursor: the pane's own, or a separate
 * one at the document's end. Zooming works on the pane's font, and actual_size puts back the one
 * built in the constructor.
 */
#include "output_view.h"

#include "ansi_splitter.h"
#include "capture_layout.h"

#include <QFontDatabase>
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

} // namespace

OutputView::OutputView(QTextEdit* pane, const QColor& default_color)
    : pane_(pane), default_format_(foreground_format(default_color)) {
    // insert_at uses a segment's colour index as the position here, so the order of ansi_colors()
    // must be kept.
    for (const auto& entry : ansi_colors())
        color_formats_.push_back(foreground_format(entry.rgb));
    pane_->document()->setUndoRedoEnabled(false);
    pane_->document()->setDocumentLayout(new CaptureLayout(pane_->document()));
    font_ = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The size is read from the pane's font before setFont replaces it.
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
    // Growing the document can move the scroll bars, so both values are put back after the
    // insertion.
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
        // Grouped, the segments reach the layout as one change instead of one each.
        cursor.beginEditBlock();
        for (const auto& segment : segments) {
            const auto& format = segment.color ? color_formats_[*segment.color] : default_format_;
            cursor.insertText(text.mid(segment.start, segment.length).toString(), format);
        }
        cursor.endEditBlock();
    }
}

} // namespace velqor
