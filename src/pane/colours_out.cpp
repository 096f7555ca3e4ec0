/*
 * Gives a pane's text and colours to two outside readers: assistive technology and the clipboard.
 * For the first, a factory registered with Qt answers for text edits laid out by a CaptureLayout,
 * and the interface it makes reads the live widget on every call, turning each offset into a
 * cursor clamped to the text. For the second, the constructor of the copy walks the selected
 * paragraphs once and stores the text with a list of colour starts, from which the HTML is built
 * later. Both take colours from the layout's runs, where an invalid colour stands for the default
 * one.
 */
#include "pane/colours_out.h"

#include "pane/capture_layout.h"
#include "pane/line_stamps.h"
#include "pane/output_view.h"

#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <algorithm>
#include <utility>
#include <vector>

namespace velqor {

namespace {

QString rgb_text(const QColor& colour) {
    return QStringLiteral("rgb(%1,%2,%3)").arg(colour.red()).arg(colour.green()).arg(colour.blue());
}

// The pane as assistive technology sees it: a read-only multi-line text whose text, caret and
// selection are the QTextEdit's, with the colour of each run as a text attribute.
class PaneAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit PaneAccessible(QTextEdit* edit) : QAccessibleWidget(edit, QAccessible::EditableText) {}

    // Clients reach the text methods through this cast, so without it they would see a plain
    // widget. The static_cast matters because the result is a void pointer: the text interface is
    // the second base class, and its address need not be that of the object.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.selectableText = true;
        state.multiLine = true;
        if (edit()->isReadOnly())
            state.readOnly = true;
        else
            state.editable = true;
        return state;
    }

    using QAccessibleWidget::text;
    QString text(QAccessible::Text type) const override {
        if (type == QAccessible::Value)
            return edit()->toPlainText();
        return QAccessibleWidget::text(type);
    }

    // ---- selection and caret ----
    void selection(int index, int* start, int* end) const override {
        *start = *end = 0;
        // A text cursor holds one selection at most, so index 0 is the sole valid one; any other
        // index, or no selection, leaves both ends at 0.
        const QTextCursor cursor = edit()->textCursor();
        if (index != 0 || !cursor.hasSelection())
            return;
        *start = cursor.selectionStart();
        *end = cursor.selectionEnd();
    }
    int selectionCount() const override { return edit()->textCursor().hasSelection() ? 1 : 0; }
    // Replaces the present selection, since the widget has room for just one.
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int index) override {
        if (index != 0)
            return;
        // textCursor() returns a copy, so the change takes effect only when it is set back. The
        // caret stays where it was.
        QTextCursor cursor = edit()->textCursor();
        cursor.clearSelection();
        edit()->setTextCursor(cursor);
    }
    void setSelection(int index, int start, int end) override {
        if (index == 0)
            edit()->setTextCursor(cursor_for(start, end));
    }
    int cursorPosition() const override { return edit()->textCursor().position(); }
    void setCursorPosition(int position) override {
        edit()->setTextCursor(cursor_for(position, position));
    }

    // ---- text ----
    QString text(int start, int end) const override {
        // Qt separates paragraphs in selectedText() with U+2029. Replacing one character with one
        // character keeps offsets into the returned text in step with document positions.
        return cursor_for(start, end).selectedText().replace(QChar::ParagraphSeparator, u'\n');
    }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundary, int* start,
                             int* end) const override {
        const auto [first, last] = boundaries(offset, boundary);
        Q_UNUSED(last);
        return textAtOffset(first - 1, boundary, start, end);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundary, int* start,
                            int* end) const override {
        const auto [first, last] = boundaries(offset, boundary);
        Q_UNUSED(first);
        return textAtOffset(last, boundary, start, end);
    }
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundary, int* start,
                         int* end) const override {
        // The bounds are stored first and then used to fetch the text, so the range reported and
        // the text returned agree.
        std::tie(*start, *end) = boundaries(offset, boundary);
        return text(*start, *end);
    }
    // QTextDocument counts a final paragraph separator even when it is empty; without it, "hello"
    // gives 5 and an empty pane 0.
    int characterCount() const override { return edit()->document()->characterCount() - 1; }

    // ---- geometry ----
    QRect characterRect(int offset) const override {
        if (offset < 0 || offset >= characterCount())
            return {};
        // cursorRect() gives a caret's narrow rectangle in viewport coordinates. Its width is
        // replaced by the character's advance in the document's default font, and its corner is
        // then mapped to the screen, which is what accessibility clients expect.
        QRect rect = edit()->cursorRect(cursor_for(offset, offset));
        const QString character = text(offset, offset + 1);
        rect.setWidth(QFontMetrics(edit()->document()->defaultFont()).horizontalAdvance(character));
        rect.moveTo(edit()->viewport()->mapToGlobal(rect.topLeft()));
        return rect;
    }
    int offsetAtPoint(const QPoint& point) const override {
        // The layout works in document coordinates, so the scroll offset is added: a point 20
        // pixels down a viewport scrolled by 300 is at 320 in the document.
        const QPoint in_document = edit()->viewport()->mapFromGlobal(point) + scrolled();
        return edit()->document()->documentLayout()->hitTest(in_document, Qt::ExactHit);
    }
    void scrollToSubstring(int start, int end) override {
        // The substring's rectangle in the viewport, brought into view.
        const QRect first = edit()->cursorRect(cursor_for(start, start));
        const QRect last = edit()->cursorRect(cursor_for(end, end));
        const QRect wanted = first.united(last);
        const QRect view = edit()->viewport()->rect();
        // Scrolls one axis by the least that shows the range. With a view of 0 to 99, a range of
        // 110 to 129 moves by min(30, 110) = 30. One too big to fit, 50 to 249, moves by min(150,
        // 50) = 50, so that its start is in view rather than its end.
        auto bring = [](QScrollBar* bar, int low, int high, int view_low, int view_high) {
            if (high > view_high)
                bar->setValue(bar->value() + std::min(high - view_high, low - view_low));
            else if (low < view_low)
                bar->setValue(bar->value() + low - view_low);
        };
        bring(edit()->verticalScrollBar(), wanted.top(), wanted.bottom(), view.top(),
              view.bottom());
        bring(edit()->horizontalScrollBar(), wanted.left(), wanted.right(), view.left(),
              view.right());
    }

    // The run of one colour around `offset`, within its line: the keys Qt gives a text edit's
    // character format, with the run's colour.
    QString attributes(int offset, int* start, int* end) const override {
        const int count = characterCount();
        // The special offsets are resolved before the range check, and the caret first, as it may
        // itself stand at the end. With 10 characters, -1 and 10 both become 9, while 11 is
        // refused. In an empty pane 0 becomes -1 and is refused too, with -1 for both ends.
        if (offset == -2) // the caret
            offset = cursorPosition();
        if (offset == -1 || offset == count)
            offset = count - 1;
        if (offset < 0 || offset > count) {
            *start = *end = -1;
            return {};
        }
        const QTextBlock block = edit()->document()->findBlock(offset);
        const auto* layout =
            qobject_cast<const CaptureLayout*>(edit()->document()->documentLayout());
        // The run may reach over several paragraphs, so the range is cut to the one holding the
        // offset: a run of 5 to 40 in a paragraph at 10 with length 21 is reported as 10 to 31,
        // its separator included.
        const CaptureLayout::ColourRun run =
            layout ? layout->colour_run(offset) : CaptureLayout::ColourRun{};
        *start = std::max(run.start, block.position());
        *end = std::min({run.end, block.position() + block.length(), count});

        const QFont font = edit()->document()->defaultFont();
        QString attributes;
        auto add = [&](const char* key, const QString& value) {
            attributes += QLatin1String(key) + u':' + value + u';';
        };
        if (QString family = font.families().value(0); !family.isEmpty()) {
            // These characters have a meaning in the attribute string and get a backslash in
            // front. The backslash itself must come first: done later, it would double the ones
            // just added for the others.
            for (const QChar special : {u'\\', u':', u',', u'=', u';', u'"'})
                family.replace(special, QString(u'\\') + special);
            add("font-family", u'"' + family + u'"');
        }
        // pointSize() is -1 for a font sized in pixels; the size is then left out.
        if (const int size = font.pointSize(); size > 0)
            add("font-size", QStringLiteral("%1pt").arg(size));
        add("font-weight",
            font.weight() > QFont::Normal ? QStringLiteral("bold") : QStringLiteral("normal"));
        add("font-style", font.style() == QFont::StyleItalic    ? QStringLiteral("italic")
                          : font.style() == QFont::StyleOblique ? QStringLiteral("oblique")
                                                                : QStringLiteral("normal"));
        if (block.textDirection() == Qt::RightToLeft)
            add("writing-mode", QStringLiteral("rl"));
        add("text-position", QStringLiteral("baseline"));
        // Text in the default colour has no valid run colour and gets no "color" key.
        if (run.colour.isValid())
            add("color", rgb_text(run.colour));
        add("text-align", QStringLiteral("left"));
        return attributes;
    }

private:
    // The cast holds because the constructor accepts nothing but a QTextEdit.
    QTextEdit* edit() const { return static_cast<QTextEdit*>(widget()); }
    QPoint scrolled() const {
        return {edit()->horizontalScrollBar()->value(), edit()->verticalScrollBar()->value()};
    }
    // Works on a copy of the widget's cursor, so the user's caret and selection stay put until a
    // caller sets the result. Clamping makes any offsets usable: with 10 characters, -3 and 50
    // select 0 to 10. The anchor is set first, as the first setPosition() moves both ends.
    QTextCursor cursor_for(int anchor, int position) const {
        QTextCursor cursor = edit()->textCursor();
        const int last = characterCount();
        cursor.setPosition(std::clamp(anchor, 0, last));
        cursor.setPosition(std::clamp(position, 0, last), QTextCursor::KeepAnchor);
        return cursor;
    }
    std::pair<int, int> boundaries(int offset, QAccessible::TextBoundaryType boundary) const {
        return QAccessible::qAccessibleTextBoundaryHelper(cursor_for(offset, offset), boundary);
    }
};

// Qt asks this for objects of all kinds, since the factory is installed for the whole program.
// Returning null leaves an object, such as a text edit with another layout, to the other
// factories.
QAccessibleInterface* pane_accessible(const QString&, QObject* object) {
    auto* edit = qobject_cast<QTextEdit*>(object);
    if (edit && qobject_cast<CaptureLayout*>(edit->document()->documentLayout()))
        return new PaneAccessible(edit);
    return nullptr;
}

// A copy of the pane's selection: its plain text taken at once, its HTML made when a reader
// first asks for it.
class ColouredCopy : public QMimeData {
public:
    // The selection and the layout are read here and not kept, so later changes to the document,
    // or its removal, do not alter the copy.
    ColouredCopy(const QTextCursor& selection, const CaptureLayout& layout,
                 const QColor& default_color, const QColor& background)
        : default_(default_color), background_(background) {
        // The text as the user reads it (the rows of a long line joined), each colour run
        // where it starts in that text.
        const QTextDocument& document = *selection.document();
        const int from = selection.selectionStart();
        const int to = selection.selectionEnd();
        // A paragraph that starts right at the end of the selection is still visited, for the line
        // break before it. With "ab" at 0 and "cd" at 3, selecting 1 to 3 gives "b" and a line
        // break, and selecting 1 to 4 adds "c".
        for (QTextBlock block = document.findBlock(from); block.isValid() && block.position() <= to;
             block = block.next()) {
            const int start = block.position();
            if (start > from && !CaptureLayout::continues(block))
                plain_ += u'\n';
            // While stamps are shown, every line whose start is selected has its stamp in
            // front, in the default colour.
            if (layout.stamps_shown() && start >= from && start < to &&
                !CaptureLayout::continues(block)) {
                if (const auto arrived = layout.stamp_of(block)) {
                    // The run is recorded before the stamp is appended, so that it starts at the
                    // stamp's first character. Starts are offsets in plain_, as stamps and joined
                    // rows make these differ from document positions.
                    runs_.emplace_back(int(plain_.size()), QColor());
                    plain_ += line_stamp(*arrived);
                }
            }
            // The paragraph's length includes its separator, which is left out here because the
            // line break is added separately above.
            const int last = std::min(to, start + block.length() - 1);
            const QString text = block.text();
            for (int at = std::max(from, start); at < last;) {
                const CaptureLayout::ColourRun run = layout.colour_run(at);
                const int end = int(std::min<qint64>(last, run.end));
                // Neighbouring pieces of one colour share an entry, also across lines.
                if (runs_.empty() || runs_.back().second != run.colour)
                    runs_.emplace_back(int(plain_.size()), run.colour);
                OutputView::append_as_plain_text(plain_,
                                                 QStringView(text).mid(at - start, end - at));
                // Moves on by at least one character, so the loop ends even if a run is reported
                // to end at or before this position.
                at = std::max(at + 1, end);
            }
        }
        // Line breaks before the first character go in the colour of the first separator.
        if (runs_.empty() || runs_.front().first != 0)
            runs_.insert(runs_.begin(), {0, layout.colour_at(from)});
    }

    QStringList formats() const override {
        return {QStringLiteral("text/plain"), QStringLiteral("text/html")};
    }

protected:
    QVariant retrieveData(const QString& type, QMetaType) const override {
        if (type == u"text/plain")
            return plain();
        if (type == u"text/html")
            return html();
        return {};
    }

private:
    const QString& plain() const { return plain_; }
    QString html() const {
        const QString& text = plain();
        QString html = QStringLiteral("<pre style=\"color:%1;background-color:%2\">")
                           .arg(default_.name(), background_.name());
        // A reader drops a line break right after <pre> and one right before </pre>.
        if (text.startsWith(u'\n'))
            html += u'\n';
        // Each run ends where the next starts and the last at the end of the text. The constructor
        // makes the first start at 0, so no text is lost. Pieces are cut before escaping, because
        // escaping lengthens the text and would shift the offsets: "<" becomes four characters.
        for (std::size_t i = 0; i < runs_.size(); ++i) {
            const auto& [start, colour] = runs_[i];
            const int end = i + 1 < runs_.size() ? runs_[i + 1].first : int(text.size());
            const QString piece = text.mid(start, end - start).toHtmlEscaped();
            if (colour.isValid() && colour.rgb() != default_.rgb())
                html +=
                    QStringLiteral("<span style=\"color:%1\">%2</span>").arg(colour.name(), piece);
            else
                html += piece;
        }
        if (text.endsWith(u'\n'))
            html += u'\n';
        return html + QStringLiteral("</pre>");
    }

    QString plain_;
    // Starts are in ascending order, which html() relies on when it takes the next start as an
    // end.
    std::vector<std::pair<int, QColor>> runs_; // where each run starts in the text, its colour
    QColor default_;
    QColor background_;
};

} // namespace

void make_pane_accessible(QTextEdit* pane) {
    // A static's initialiser runs once, so further panes do not install the factory again. It must
    // come before the query below, which may create the pane's interface through it.
    static const bool installed = [] {
        QAccessible::installFactory(pane_accessible);
        return true;
    }();
    Q_UNUSED(installed);
    // Qt keeps the interface it made for an object until the object is gone: replace it.
    QAccessibleInterface* existing = QAccessible::queryAccessibleInterface(pane);
    if (existing && !dynamic_cast<PaneAccessible*>(existing))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(existing));
}

QMimeData* coloured_copy(const QTextCursor& selection, const CaptureLayout& layout,
                         const QColor& default_color, const QColor& background) {
    // Nothing here keeps the new object; it belongs to the caller until handed on, for example to
    // the clipboard.
    return new ColouredCopy(selection, layout, default_color, background);
}

} // namespace velqor
