// The device's colours beyond the pane's pixels: assistive technology reads each run's colour as
// a text attribute, and Copy puts HTML in those colours beside the plain text. The text goes in
// the way the device's output does (the window's on_output_received); a small model in the test
// says which colour every character has.
#include "support.h"
#include "window/velqor_debug_window.h"
#include "window_driver.h"

#include <QAccessible>
#include <QAccessibleTextInterface>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMimeData>
#include <QRegularExpression>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

using namespace Qt::StringLiterals;
using Window = VelqorDebugLoggingToolWindow;

namespace {

const QColor default_colour(u"#dcdfe4"_s); // the dark theme's text
const QColor red(205, 49, 49);             // code 31
const QColor green(13, 188, 121);          // code 32
const QColor bright_blue(59, 142, 234);    // code 94

// What the device sends, as (code, text) pieces, each piece after its colour sequence ("" sends
// none; "0" back to the default). Two reads.
struct Piece {
    const char* code;
    QString text;
};
const QList<QList<Piece>> reads = {
    {{"", u"line 1 "_s},
     {"31", u"RED"_s},
     {"0", u" tail\r\n"_s},
     {"32", u"green\r\nnext"_s},
     {"0", u"\r\n"_s}},
    {{"", u"<b>&amp; "_s},
     {"94", u"a<b>c"_s},
     {"0", u" \"q\"\r\n"_s},
     {"31", u"x"_s},
     {"0", u"\r\n"_s}},
};

QColor colour_of(const char* code) {
    const QString c = QLatin1String(code);
    if (c == u"31"_s)
        return red;
    if (c == u"32"_s)
        return green;
    if (c == u"94"_s)
        return bright_blue;
    return default_colour;
}

// The pane's text and each character's colour, as the pieces say (CR LF is one line break).
struct Model {
    QString text;
    QList<QColor> colours;
};

Model model_of(const QList<QList<Piece>>& chunks) {
    Model model;
    for (const auto& chunk : chunks)
        for (const Piece& piece : chunk) {
            const QString text = QString(piece.text).replace(u"\r\n"_s, u"\n"_s);
            model.text += text;
            for (qsizetype i = 0; i < text.size(); ++i)
                model.colours.append(colour_of(piece.code));
        }
    return model;
}

QString sent(const QList<Piece>& chunk) {
    QString text;
    for (const Piece& piece : chunk)
        text += (*piece.code ? u"\x1b["_s + QLatin1String(piece.code) + u"m"_s : QString()) +
                piece.text;
    return text;
}

// The colour in an attribute text "key:value;...": the value of "color" as rgb(r,g,b).
QColor attribute_colour(const QString& attributes) {
    static const QRegularExpression color(u"(?:^|;)color:rgb\\((\\d+),(\\d+),(\\d+)\\);"_s);
    const QRegularExpressionMatch match = color.match(attributes);
    if (!match.hasMatch())
        return {};
    return QColor(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
}

} // namespace

class TestPaneColours : public QObject {
    Q_OBJECT

    PrivateStorage storage;
    std::unique_ptr<Window> window;
    std::unique_ptr<WindowDriver> driver;
    Model model;

    QTextEdit* pane() const { return driver->output_view(); }

    void select(int start, int end) {
        QTextCursor cursor(pane()->document());
        cursor.setPosition(start);
        cursor.setPosition(end, QTextCursor::KeepAnchor);
        pane()->setTextCursor(cursor);
    }

    // What the clipboard holds after `copy` ran with [start, end) selected, checked against the
    // model: the plain text exactly, and the HTML read back by Qt's HTML reader, character by
    // character, in the model's colours.
    void check_copy(int start, int end, const std::function<void()>& copy) {
        QGuiApplication::clipboard()->clear();
        select(start, end);
        copy();
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        QVERIFY(data);
        const QString expected = model.text.mid(start, end - start);
        QCOMPARE(data->text(), expected);
        QVERIFY2(data->hasHtml(), qPrintable(data->formats().join(u", "_s)));
        QTextDocument read_back;
        read_back.setHtml(data->html());
        QCOMPARE(read_back.toPlainText(), expected);
        // On the pane's background, as drawn (the text's own pixels are elsewhere).
        const QColor drawn = pane()->viewport()->grab(QRect(0, 0, 1, 1)).toImage().pixelColor(0, 0);
        QCOMPARE(read_back.begin().blockFormat().background().color(), drawn);
        for (int i = 0; i < expected.size(); ++i) {
            if (expected[i] == u'\n')
                continue; // a line break has no colour of its own
            QTextCursor at(&read_back);
            at.setPosition(i + 1);
            const QColor colour = at.charFormat().foreground().color();
            QVERIFY2(colour == model.colours[start + i],
                     qPrintable(u"character %1 ('%2') is %3, not %4 in: "_s.arg(start + i)
                                    .arg(expected[i])
                                    .arg(colour.name(), model.colours[start + i].name()) +
                                data->html()));
        }
    }

private slots:
    void initTestCase() {
        window = std::make_unique<Window>();
        driver = std::make_unique<WindowDriver>(*window);
        window->resize(900, 600);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        for (const auto& chunk : reads) // as the worker hands them over, without a device
            driver->window().on_output_received(sent(chunk));
        model = model_of(reads);
        QCOMPARE(pane()->toPlainText(), model.text);
    }

    // For every offset: the colour of its character, and the run's bounds, which are the
    // characters around it of one colour within its line (the line break belongs to the line
    // it ends).
    void accessibility_reports_each_runs_colour() {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(pane());
        QVERIFY(accessible);
        QAccessibleTextInterface* text = accessible->textInterface();
        QVERIFY(text);
        QCOMPARE(text->characterCount(), model.text.size());
        for (int offset = 0; offset < model.text.size(); ++offset) {
            int start = -1;
            int end = -1;
            const QString attributes = text->attributes(offset, &start, &end);
            const QColor colour = model.colours[offset];
            int first = offset;
            while (first > 0 && model.text[first - 1] != u'\n' &&
                   model.colours[first - 1] == colour)
                --first;
            int last = offset + 1;
            while (last < model.text.size() && model.text[last - 1] != u'\n' &&
                   model.colours[last] == colour)
                ++last;
            const QString where = u"offset %1: "_s.arg(offset) + attributes;
            QVERIFY2(attribute_colour(attributes) == colour, qPrintable(where));
            QVERIFY2(
                start == first && end == last,
                qPrintable(
                    where +
                    u" [%1, %2) instead of [%3, %4)"_s.arg(start).arg(end).arg(first).arg(last)));
        }
        // The keys Qt gives a text edit's characters, for the pane's font.
        int start = -1;
        int end = -1;
        const QString attributes = text->attributes(0, &start, &end);
        QVERIFY2(attributes.contains(u"font-family:\""_s + pane()->font().families().value(0)),
                 qPrintable(attributes));
        QVERIFY2(attributes.contains(u"font-size:%1pt;"_s.arg(pane()->font().pointSize())),
                 qPrintable(attributes));
        // The caret's run (-2), and the end of the text (its last character's run).
        const int red_word = int(model.text.indexOf(u"RED"_s));
        select(red_word + 1, red_word + 1);
        QCOMPARE(attribute_colour(text->attributes(-2, &start, &end)), red);
        QCOMPARE(std::pair(start, end), std::pair(red_word, red_word + 3));
        QCOMPARE(attribute_colour(text->attributes(int(model.text.size()), &start, &end)),
                 default_colour);
        QCOMPARE(end, model.text.size());
        QVERIFY(text->attributes(int(model.text.size()) + 1, &start, &end).isEmpty());
        QCOMPARE(std::pair(start, end), std::pair(-1, -1));
    }

    // The text the interface hands on is the pane's.
    void accessibility_reads_the_panes_text() {
        QAccessibleTextInterface* text =
            QAccessible::queryAccessibleInterface(pane())->textInterface();
        QVERIFY(text);
        QCOMPARE(text->text(0, text->characterCount()), model.text);
        int start = -1;
        int end = -1;
        QCOMPARE(text->textAtOffset(2, QAccessible::LineBoundary, &start, &end),
                 u"line 1 RED tail"_s);
        select(3, 9);
        text->selection(0, &start, &end);
        QCOMPARE(std::pair(start, end), std::pair(3, 9));
        QCOMPARE(text->cursorPosition(), 9);
    }

    void copy_carries_the_colours_data() {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        const int red_word = int(model.text.indexOf(u"RED"_s));
        const int markup = int(model.text.indexOf(u"a<b>c"_s));
        QTest::newRow("all") << 0 << int(model.text.size());
        QTest::newRow("inside the red word") << red_word + 1 << red_word + 2;
        QTest::newRow("across colours and lines")
            << red_word - 2 << int(model.text.indexOf(u"next"_s)) + 2;
        QTest::newRow("from a line break") << red_word + 8 << red_word + 12;
        QTest::newRow("markup and quotes") << markup - 8 << markup + 10;
    }

    // Ctrl+C and the context menu's Copy.
    void copy_carries_the_colours() {
        QFETCH(int, start);
        QFETCH(int, end);
        check_copy(start, end, [&] { QTest::keySequence(pane(), QKeySequence::Copy); });
        check_copy(start, end, [&] {
            const QPoint at = pane()->viewport()->rect().center();
            QContextMenuEvent event(QContextMenuEvent::Mouse, at,
                                    pane()->viewport()->mapToGlobal(at));
            QApplication::sendEvent(pane()->viewport(), &event);
            QMenu* menu = nullptr;
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* candidate = qobject_cast<QMenu*>(widget);
                    candidate && candidate->isVisible())
                    menu = candidate;
            QVERIFY(menu);
            QAction* copy = nullptr;
            for (QAction* action : menu->actions())
                if (action->text().startsWith(u"&Copy"_s))
                    copy = action;
            QVERIFY(copy);
            QVERIFY(copy->isEnabled());
            copy->trigger();
            menu->close();
        });
    }
};

QTEST_MAIN(TestPaneColours)
#include "test_pane_colours.moc"
