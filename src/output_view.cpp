#include "output_view.h"

#include "ansi_splitter.h"
#include "capture_layout.h"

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
    for (const auto& entry : ansi_colors())
        color_formats_.push_back(foreground_format(entry.rgb));
    pane_->document()->setUndoRedoEnabled(false);
    pane_->document()->setDocumentLayout(new CaptureLayout(pane_->document()));
    QFont font = pane_->font();
    font.setStyleStrategy(QFont::PreferNoShaping);
    pane_->setFont(font);
}

void OutputView::move_to_end() {
    pane_->moveCursor(QTextCursor::End);
}

void OutputView::insert(QStringView text) {
    QTextCursor cursor = pane_->textCursor();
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

} // namespace velqor
