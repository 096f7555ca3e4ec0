// The output pane's layout: paragraphs stacked without gaps or overlaps, wrapped lines
// measured, hit testing and drawing agreeing with the geometry, width changes re-measured.
#include "pane/capture_layout.h"
#include "pane/output_view.h"
#include "window/app_font.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHash>
#include <QImage>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>

using namespace Qt::StringLiterals;

namespace {

const QColor default_color(200, 200, 200);
const QColor green(13, 188, 121); // the pane's colour for code 32

QString esc(const char* code) {
    return u"\x1b["_s + QLatin1String(code) + u"m"_s;
}

// Some lines of log output: short ones, an empty one, one long enough to wrap several times
// at word boundaries, one with no blank at all, one that wraps only in a narrow pane and a
// dump too long to look for word boundaries in.
QString sample_text() {
    QString text;
    for (int i = 0; i < 40; ++i)
        text += u"line %1 "_s.arg(i) + esc("33") + u"warn"_s + esc("0") + u" done\r\n"_s;
    text += u"\n"_s;
    text += u"wrapped: "_s + u"lorem ipsum dolor "_s.repeated(40) + u"\n"_s;
    text += u"unbroken:"_s + u"x"_s.repeated(500) + u"\n"_s;
    text += u"medium: one line at 600 pixels, two or more at 300 pixels\n"_s;
    text += u"dump: "_s + u"0123456789abcdef"_s.repeated(400) + u"\n"_s;
    return text;
}

bool has_color_near(const QImage& image, const QRect& rect, const QColor& color) {
    const QRect area = rect.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - color.red()) + std::abs(c.green() - color.green()) +
                    std::abs(c.blue() - color.blue()) <
                40)
                return true;
        }
    return false;
}

// The colour most pixels of `rect` have, other than `background`: the colour of the glyphs'
// solid parts, where antialiasing leaves the exact colour.
QColor ink(const QImage& image, const QRect& rect, const QColor& background) {
    QHash<QRgb, int> counts;
    const QRect area = rect.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (const QRgb pixel = image.pixel(x, y); QColor(pixel) != background)
                ++counts[pixel];
    QRgb most = 0;
    int most_count = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most_count) {
            most = it.key();
            most_count = it.value();
        }
    return most_count > 0 ? QColor(most) : QColor();
}

} // namespace

class TestCaptureLayout : public QObject {
    Q_OBJECT

    QTextEdit* pane = nullptr;
    std::optional<velqor::OutputView> view;

    QAbstractTextDocumentLayout* layout() const { return pane->document()->documentLayout(); }

    void append(const QString& text) {
        view->move_to_end();
        view->insert(text);
        view->move_to_end();
    }

    // Every paragraph's rectangle starts where the previous one ended, and the document ends
    // with the last one plus the margin.
    void check_stacked() const {
        const QTextDocument* doc = pane->document();
        const qreal margin = doc->documentMargin();
        const qreal claimed_height = layout()->documentSize().height(); // before any query
        qreal expected_top = margin;
        for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
            const QRectF rect = layout()->blockBoundingRect(block);
            QCOMPARE(rect.top(), expected_top);
            QVERIFY2(rect.height() > 0, qPrintable(u"block %1"_s.arg(block.blockNumber())));
            expected_top = rect.bottom();
        }
        QCOMPARE(claimed_height, expected_top + margin);
    }

    qreal height_of(int block_number) const {
        return layout()
            ->blockBoundingRect(pane->document()->findBlockByNumber(block_number))
            .height();
    }

private slots:
    void init() {
        pane = new QTextEdit;
        pane->setReadOnly(true);
        pane->resize(600, 300);
        view.emplace(pane, default_color, velqor::fixed_width_font());
        pane->show();
        QVERIFY(QTest::qWaitForWindowExposed(pane));
        QVERIFY(qobject_cast<velqor::CaptureLayout*>(layout()));
    }

    void cleanup() {
        view.reset();
        delete pane;
        pane = nullptr;
    }

    // The pane draws in the face it is handed (the window's fixed-width font) at the pane's own
    // size, and zooming comes back to just that.
    void draws_in_the_font_it_is_handed() {
        // A face other than the system's fixed-width one, so that the pane can't come by it
        // another way.
        const QString system_face = QFontInfo(velqor::fixed_width_font()).family();
        QFont handed;
        for (const QString& family : QFontDatabase::families()) {
            handed = QFont(family, 30);
            if (QFontInfo(handed).family() != system_face)
                break;
        }
        QVERIFY2(QFontInfo(handed).family() != system_face, qPrintable(system_face));
        QTextEdit edit;
        QFont size_only = edit.font();
        size_only.setPointSizeF(13);
        edit.setFont(size_only);
        velqor::OutputView handed_view(&edit, default_color, handed);
        const QString drawn = QFontInfo(handed).family();
        QCOMPARE(QFontInfo(edit.font()).family(), drawn);
        QCOMPARE(edit.font().pointSizeF(), 13.0);
        handed_view.zoom_in();
        handed_view.zoom_in();
        QCOMPARE(edit.font().pointSizeF(), 15.0);
        QCOMPARE(handed_view.zoom_steps(), 2);
        handed_view.actual_size();
        QCOMPARE(QFontInfo(edit.font()).family(), drawn);
        QCOMPARE(edit.font().pointSizeF(), 13.0);
    }

    void paragraphs_stack_and_wrap() {
        append(sample_text());
        check_stacked();
        const qreal one_line = height_of(0);
        const int wrapped = 41, unbroken = 42;
        QVERIFY(pane->document()->findBlockByNumber(wrapped).text().startsWith(u"wrapped"_s));
        QVERIFY2(height_of(wrapped) >= 5 * one_line, qPrintable(QString::number(height_of(41))));
        QVERIFY(height_of(unbroken) >= 4 * one_line);
        QCOMPARE(height_of(40), one_line); // the empty line

        // The scroll range is the document's height less the view, and the end is in view.
        QScrollBar* bar = pane->verticalScrollBar();
        QCOMPARE(bar->maximum(),
                 qCeil(layout()->documentSize().height()) - pane->viewport()->height());
        QVERIFY(bar->value() > 0);
        QVERIFY(pane->viewport()->rect().contains(pane->cursorRect()));
    }

    void width_change_measures_again_data() {
        QTest::addColumn<int>("more_lines");
        QTest::newRow("short history") << 0;
        QTest::newRow("long history, measured once the width settles") << 12000;
    }

    void width_change_measures_again() {
        QFETCH(int, more_lines);
        append(sample_text() + u"filler\n"_s.repeated(more_lines));
        const qreal wide = height_of(41);
        const qreal one_line = height_of(0);
        QCOMPARE(height_of(43), one_line);
        const qreal total_wide = layout()->documentSize().height();
        // Looking at the top, so the long paragraphs at the end are not redrawn.
        pane->verticalScrollBar()->setValue(0);
        pane->resize(300, 300);
        QTRY_VERIFY_WITH_TIMEOUT(layout()->documentSize().height() > total_wide, 5000);
        check_stacked();
        QVERIFY(height_of(41) > wide);
        QVERIFY(height_of(43) > one_line);
        QCOMPARE(height_of(0), one_line);
        pane->resize(600, 300);
        QTRY_COMPARE_WITH_TIMEOUT(layout()->documentSize().height(), total_wide, 5000);
        QCOMPARE(height_of(41), wide);
        QCOMPARE(height_of(43), one_line);
    }

    // Text that arrives while a long history is being measured again (before the change has
    // settled, or between two slices) ends up with the same geometry as in a pane that had the
    // new width or font all along.
    void text_arriving_while_measuring_again_data() {
        QTest::addColumn<bool>("zoom");
        QTest::addColumn<bool>("cut"); // the first 100 paragraphs are removed meanwhile
        QTest::newRow("width") << false << false;
        QTest::newRow("font") << true << false;
        QTest::newRow("font, paragraphs removed") << true << true;
    }

    void text_arriving_while_measuring_again() {
        QFETCH(bool, zoom);
        QFETCH(bool, cut);
        // Long enough for measuring it again to take several slices.
        const QString history = sample_text() +
                                u"filler line with a few words to measure\n"_s.repeated(30000) +
                                u"a line cut short, "_s;
        const QString more = u"continued "_s.repeated(40) + u"\n"_s + sample_text();
        append(history);
        pane->verticalScrollBar()->setValue(0);
        auto change = [zoom](QTextEdit* edit) {
            if (zoom)
                edit->zoomIn(3);
            else
                edit->resize(300, 300);
        };
        change(pane);
        append(more.left(100));
        QTest::qWait(170); // the change has settled: most likely between two slices now
        if (cut) {
            QTextCursor cursor(pane->document());
            cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, 100);
            cursor.removeSelectedText();
        }
        append(more.mid(100));

        QTextEdit reference;
        reference.setReadOnly(true);
        reference.resize(600, 300);
        velqor::OutputView reference_view(&reference, default_color, velqor::fixed_width_font());
        change(&reference);
        reference.show();
        QVERIFY(QTest::qWaitForWindowExposed(&reference));
        // Colours don't change the geometry: after a cut, the pane's plain text will do.
        reference_view.insert(cut ? pane->toPlainText() : history + more);
        QCOMPARE(reference.viewport()->width(), pane->viewport()->width());
        // The reference is measured again too (its scroll bar appeared with the text).
        const QAbstractTextDocumentLayout* expected = reference.document()->documentLayout();
        QTRY_COMPARE_WITH_TIMEOUT(layout()->documentSize().height(),
                                  expected->documentSize().height(), 5000);
        const QTextDocument* expected_doc = reference.document();
        const int block = cut ? 0 : 41;
        QCOMPARE(height_of(block), expected_doc->documentLayout()
                                       ->blockBoundingRect(expected_doc->findBlockByNumber(block))
                                       .height());
    }

    // A position's cursor rectangle leads back to the same position: hit testing and the
    // line geometry agree, on plain, wrapped and unbroken paragraphs, scrolled or not.
    void hit_test_finds_the_drawn_position() {
        append(sample_text());
        const QTextDocument* doc = pane->document();
        QList<int> positions{0, 5, doc->findBlockByNumber(20).position() + 3};
        for (int block : {41, 42, 44}) {
            const QTextBlock b = doc->findBlockByNumber(block);
            for (int offset : {0, 1, b.length() / 3, b.length() / 2, b.length() - 1})
                positions << b.position() + offset;
        }
        for (int scroll : {0, 1}) {
            if (scroll)
                pane->verticalScrollBar()->setValue(pane->verticalScrollBar()->maximum() / 2);
            for (int position : positions) {
                QTextCursor cursor(pane->document());
                cursor.setPosition(position);
                const QRect rect = pane->cursorRect(cursor);
                const QPoint inside(rect.left() + 1, rect.center().y());
                QCOMPARE(pane->cursorForPosition(inside).position(), position);
            }
        }
        // Below the last paragraph is the end of the text.
        QCOMPARE(
            layout()->hitTest(QPointF(10, layout()->documentSize().height() + 50), Qt::FuzzyHit),
            doc->characterCount() - 1);
        QCOMPARE(
            layout()->hitTest(QPointF(10, layout()->documentSize().height() + 50), Qt::ExactHit),
            -1);
    }

    // What is drawn is where the layout says: the green word in the last line, the default
    // colour in the first visible line, and a selection's highlight where it was made.
    void draws_at_the_measured_places() {
        QString text;
        for (int i = 0; i < 30; ++i)
            text += u"plain line MMMMMMMM %1\n"_s.arg(i);
        text += esc("32") + u"MMMMMMMMMMMMMMMMMMMM"_s + esc("0");
        append(text);
        QApplication::processEvents();

        QTextCursor last(pane->document());
        last.movePosition(QTextCursor::End);
        last.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
        const QRect last_line = pane->cursorRect(last).adjusted(0, 0, 400, 0);
        const int top_visible = pane->cursorForPosition(QPoint(5, 5)).blockNumber();
        QTextCursor first(pane->document()->findBlockByNumber(top_visible + 1));
        const QRect first_line = pane->cursorRect(first).adjusted(0, 0, 400, 0);

        QImage image = pane->viewport()->grab().toImage();
        QVERIFY(has_color_near(image, last_line, green));
        QVERIFY(!has_color_near(image, first_line, green));
        QVERIFY(has_color_near(image, first_line, default_color));

        QTextCursor selection = first;
        selection.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        pane->setTextCursor(selection);
        QApplication::processEvents();
        image = pane->viewport()->grab().toImage();
        const QColor highlight = pane->palette().color(QPalette::Highlight);
        const QColor inactive = pane->palette().color(QPalette::Inactive, QPalette::Highlight);
        QVERIFY(has_color_near(image, first_line, highlight) ||
                has_color_near(image, first_line, inactive));
        QCOMPARE(pane->textCursor().selectedText(), first.block().text());
    }

    // Every colour of the table, and the default one, is drawn exactly, in the characters
    // its sequence covers: also after line breaks written as CR LF, and where a colour
    // sequence falls between the CR and the LF (two line breaks).
    void colours_are_drawn_exactly_where_they_belong() {
        const QList<std::pair<const char*, QColor>> colours = {
            {"30", {0, 0, 0}},       {"31", {205, 49, 49}},   {"32", {13, 188, 121}},
            {"33", {229, 229, 16}},  {"34", {36, 114, 200}},  {"35", {188, 63, 188}},
            {"36", {17, 168, 205}},  {"37", {229, 229, 229}}, {"90", {102, 102, 102}},
            {"91", {241, 76, 76}},   {"92", {35, 209, 139}},  {"93", {245, 245, 67}},
            {"94", {59, 142, 234}},  {"95", {214, 112, 214}}, {"96", {41, 184, 219}},
            {"97", {255, 255, 255}}, {"0", default_color},    {"39", default_color}};
        pane->resize(600, 600);
        QPalette palette = pane->palette(); // a background none of the colours has
        palette.setColor(QPalette::Base, QColor(30, 30, 40));
        pane->setPalette(palette);
        for (const auto& [code, colour] : colours) {
            pane->clear();
            // A line before, ending in CR LF; then a full block, the code, four in its
            // colour, a reset and four in the default colour; a CR, the code, an LF and four
            // more. Full blocks cover their cells, so most of their pixels are the colour.
            const QString blocks = QString(4, QChar(0x2588));
            append(u"first line\r\n"_s + QChar(0x2588) + esc(code) + blocks + esc("0") + blocks +
                   u"\r"_s + esc(code) + u"\n"_s + blocks);
            QCOMPARE(pane->toPlainText(),
                     u"first line\n"_s + QChar(0x2588) + blocks + blocks + u"\n\n"_s + blocks);
            QApplication::processEvents();
            const QImage image = pane->viewport()->grab().toImage();
            const QColor background = image.pixelColor(image.width() - 2, image.height() - 2);
            auto cells = [&](int from, int count) {
                QTextCursor start(pane->document());
                start.setPosition(from);
                QTextCursor end(pane->document());
                end.setPosition(from + count);
                const QRect a = pane->cursorRect(start);
                return QRect(a.left() + 1, a.top(), pane->cursorRect(end).left() - a.left() - 2,
                             a.height());
            };
            // Each full block on its own: the colour of the block before the code, the four in
            // the colour, the four after the reset, and the four on the last line.
            const int line2 = int(u"first line\n"_s.size());
            const int line4 = line2 + 9 + 2;
            for (int at = line2; at < line4 + 4; ++at) {
                if (at == line2 + 9 || at == line2 + 10)
                    continue; // the empty lines
                const bool coloured = (at > line2 && at <= line2 + 4) || at >= line4;
                QCOMPARE(ink(image, cells(at, 1), background), coloured ? colour : default_color);
            }
        }
    }

    void limited_history_keeps_the_colours_data() {
        QTest::addColumn<int>("lines_per_read");
        QTest::addColumn<int>("plain_lines"); // lines without a colour before the others
        QTest::addColumn<int>("lines");
        QTest::newRow("one line a read") << 1 << 0 << 70;
        QTest::newRow("7 lines a read") << 7 << 0 << 70;
        QTest::newRow("a read longer than the limit") << 25 << 0 << 70;
        // The lines dropped hold no colour change at all, the ones kept do.
        QTest::newRow("plain lines dropped") << 1 << 10 << 31;
    }

    // With a limit of 20 lines, the red word of every line still in the pane is red, and
    // nothing else is, whatever the reads drop: in the colour the layout gives each character
    // and in the pixels drawn.
    void limited_history_keeps_the_colours() {
        QFETCH(int, lines_per_read);
        QFETCH(int, plain_lines);
        QFETCH(int, lines);
        const QColor red(205, 49, 49);
        QPalette palette = pane->palette(); // a background neither colour has
        palette.setColor(QPalette::Base, QColor(30, 30, 40));
        pane->setPalette(palette);
        view->set_history_limit(20);
        for (int line = 0; line < lines;) {
            QString read;
            for (int i = 0; i < lines_per_read && line < lines; ++i, ++line)
                read += line < plain_lines ? u"plain %1\n"_s.arg(line)
                                           : u"line %1 "_s.arg(line) + esc("31") + u"RED"_s +
                                                 esc("0") + u" tail"_s + QString(line % 3, u'.') +
                                                 u"\n"_s; // lines of several lengths
            append(read);
        }
        const QTextDocument* doc = pane->document();
        QCOMPARE(doc->blockCount(), 21);
        QVERIFY(doc->firstBlock().text().startsWith(u"line %1 "_s.arg(lines - 20)));
        const auto* capture = qobject_cast<velqor::CaptureLayout*>(layout());
        for (QTextBlock block = doc->begin(); block.length() > 1; block = block.next()) {
            const int red_at = block.position() + int(block.text().indexOf(u"RED"_s));
            for (int at = block.position(); at < block.position() + block.length() - 1; ++at) {
                const bool in_red = at >= red_at && at < red_at + 3;
                QVERIFY2(
                    capture->colour_at(at) == (in_red ? red : default_color),
                    qPrintable(u"%1, character %2"_s.arg(block.text()).arg(at - block.position())));
            }
        }
        // Drawn: the word and the text around it in each line in view.
        QApplication::processEvents();
        const QImage image = pane->viewport()->grab().toImage();
        const QColor background = image.pixelColor(image.width() - 2, image.height() - 2);
        const auto cells = [&](int from, int count) {
            QTextCursor start(pane->document());
            start.setPosition(from);
            QTextCursor end(pane->document());
            end.setPosition(from + count);
            const QRect a = pane->cursorRect(start);
            return QRect(a.left() + 1, a.top(), pane->cursorRect(end).left() - a.left() - 2,
                         a.height());
        };
        int lines_seen = 0;
        for (QTextBlock block = doc->begin(); block.length() > 1; block = block.next()) {
            const QRect line = cells(block.position(), 1);
            if (line.top() < 0 || line.bottom() >= pane->viewport()->height())
                continue;
            ++lines_seen;
            const int red_at = block.position() + int(block.text().indexOf(u"RED"_s));
            QVERIFY2(ink(image, cells(red_at, 3), background) == red, qPrintable(block.text()));
            for (const QRect& plain : {cells(block.position(), 4), cells(red_at + 4, 4)}) {
                QVERIFY2(has_color_near(image, plain, default_color), qPrintable(block.text()));
                QVERIFY2(!has_color_near(image, plain, red), qPrintable(block.text()));
            }
        }
        QVERIFY2(lines_seen >= 5, qPrintable(QString::number(lines_seen)));
    }

    // Following the end after each line, the view moves just as Qt's ensureCursorVisible()
    // would move it (which the view leaves out for an empty last line): the cases where its
    // cursor rectangle lies above, below, left or right of the view, with and without the
    // stamps' gutter, wrapped and not.
    void following_moves_the_view_as_qt_does_data() {
        QTest::addColumn<bool>("stamps");
        QTest::addColumn<bool>("wrap");
        QTest::newRow("plain") << false << true;
        QTest::newRow("stamps") << true << true;
        QTest::newRow("no wrap") << false << false;
        QTest::newRow("no wrap, stamps") << true << false;
    }
    void following_moves_the_view_as_qt_does() {
        QFETCH(bool, stamps);
        QFETCH(bool, wrap);
        qobject_cast<velqor::CaptureLayout*>(layout())->set_stamps_shown(stamps);
        pane->setLineWrapMode(wrap ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
        QScrollBar* vertical = pane->verticalScrollBar();
        QScrollBar* horizontal = pane->horizontalScrollBar();
        int checked = 0;
        for (int line = 0; line < 60; ++line) {
            // Lines long enough to scroll sideways now and then, and the view moved away from
            // the end (up, down, right, left) before some of them.
            const QString text = u"line %1 "_s.arg(line) + QString(line % 7 == 0 ? 200 : 10, u'x');
            view->insert(text + u"\n"_s);
            if (line % 5 == 1)
                vertical->setValue(line % 2 ? 0 : vertical->maximum());
            if (line % 3 == 2)
                horizontal->setValue(line % 2 ? horizontal->maximum() : 0);
            const int top_before = vertical->value();
            const int left_before = horizontal->value();
            view->show_cursor();
            const int top = vertical->value();
            const int left = horizontal->value();
            vertical->setValue(top_before);
            horizontal->setValue(left_before);
            pane->ensureCursorVisible();
            QCOMPARE(vertical->value(), top);
            QCOMPARE(horizontal->value(), left);
            checked += top != top_before;
        }
        QVERIFY(checked > 30); // the view moved
        QVERIFY(wrap || horizontal->maximum() > 0);
    }

    // A long limit lets the history run a hundredth over it and then drops down to it at
    // once (each drop makes the document copy the text it keeps); the lines kept keep their
    // text, colours and stamps through both.
    void a_long_limit_drops_in_batches() {
        const int limit = velqor::OutputView::batched_from;
        const int slack = limit / 100;
        const QColor red(205, 49, 49);
        view->set_history_limit(limit);
        const QTextDocument* doc = pane->document();
        const auto* capture = qobject_cast<velqor::CaptureLayout*>(layout());
        int next = 0;
        const auto read_of = [&](int lines) {
            QString read;
            for (int i = 0; i < lines; ++i, ++next)
                read += u"line %1 "_s.arg(next) + esc("31") + u"RED"_s + esc("0") + u"\n"_s;
            append(read);
        };
        // The first line kept is `first`, whole: its text, its red word, its stamp.
        const auto check_first = [&](int first) {
            const QTextBlock block = doc->firstBlock();
            QCOMPARE(block.text(), u"line %1 RED"_s.arg(first));
            const int red_at = block.position() + int(block.text().indexOf(u"RED"_s));
            QCOMPARE(capture->colour_at(red_at - 1), default_color);
            QCOMPARE(capture->colour_at(red_at), red);
            QVERIFY(capture->stamp_of(block).has_value());
        };
        while (next < limit)
            read_of(1000);
        QCOMPARE(doc->blockCount(), limit + 1);
        check_first(0);
        // Up to the slack over the limit, nothing goes.
        while (next < limit + slack)
            read_of(100);
        QCOMPARE(doc->blockCount(), limit + slack + 1);
        check_first(0);
        // One more read past it: down to the limit at once.
        read_of(100);
        QCOMPARE(doc->blockCount(), limit + 1);
        check_first(next - limit);
        QCOMPARE(doc->lastBlock().previous().text(), u"line %1 RED"_s.arg(next - 1));
        // A small limit stays exact.
        view->set_history_limit(20);
        QCOMPARE(doc->blockCount(), 21);
        check_first(next - 20);
        read_of(3);
        QCOMPARE(doc->blockCount(), 21);
        check_first(next - 20);
    }

    void clear_then_more_text() {
        append(sample_text());
        pane->clear();
        QCOMPARE(pane->document()->blockCount(), 1);
        check_stacked();
        append(u"again\nand again\n"_s);
        QCOMPARE(pane->toPlainText(), u"again\nand again\n"_s);
        check_stacked();
        QCOMPARE(pane->document()->blockCount(), 3);
    }
};

QTEST_MAIN(TestCaptureLayout)
#include "test_capture_layout.moc"
