#include "pane/output_view.h"

#include "pane/ansi_splitter.h"
#include "pane/capture_layout.h"
#include "window/app_font.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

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

// Puts off a repaint of `window` that would come sooner than a display frame after the last one
// to the frame's end. Changes of the widgets take effect at once (a grab shows them); only the
// drawing into the window is batched.
class FrameLimiter : public QObject {
public:
    explicit FrameLimiter(QWidget* window) : window_(window) {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] {
            QCoreApplication::postEvent(window_, new QEvent(QEvent::UpdateRequest),
                                        Qt::LowEventPriority);
        });
        window_->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != window_ || event->type() != QEvent::UpdateRequest)
            return false;
        if (timer_.isActive())
            return true; // the frame's repaint is already due
        if (last_repaint_.isValid() && last_repaint_.elapsed() < frame_ms) {
            timer_.start(int(frame_ms - last_repaint_.elapsed()));
            return true;
        }
        last_repaint_.start();
        return false;
    }

private:
    static constexpr qint64 frame_ms = 16; // a display frame at 60 Hz

    QWidget* window_;
    QElapsedTimer last_repaint_;
    QTimer timer_;
};

OutputView::OutputView(QTextEdit* pane, const QColor& default_color)
    : pane_(pane), default_format_(foreground_format(default_color)) {
    for (const auto& entry : ansi_colors())
        color_formats_.push_back(foreground_format(entry.rgb));
    pane_->document()->setUndoRedoEnabled(false);
    pane_->document()->setDocumentLayout(new CaptureLayout(pane_->document()));
    font_ = velqor::fixed_width_font();
    font_.setPointSizeF(pane_->font().pointSizeF());
    font_.setStyleStrategy(QFont::PreferNoShaping);
    pane_->setFont(font_);
    frame_limiter_ = std::make_unique<FrameLimiter>(pane_->window());
}

OutputView::~OutputView() = default;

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
