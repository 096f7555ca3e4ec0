// A line without a line break (a dump, progress dots) kept as rows of bounded length: it arrives
// from the device at the pace of any other text, and everything that reads the capture back
// (Save, Copy, Find, the filter, the alerts, F8) sees one line, with no break between the rows.
#include "commands/alert_watch.h"
#include "commands/highlight_rule.h"
#include "pane/capture_layout.h"
#include "pane/capture_search.h"
#include "pane/html_export.h"
#include "pane/output_pane.h"
#include "pane/output_view.h"
#include "support.h"
#include "window/velqor_debug_window.h"
#include "window_driver.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMimeData>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <algorithm>

using namespace Qt::StringLiterals;
using Window = VelqorDebugLoggingToolWindow;

// Through driver.window() on purpose: output handed to the worker's output handler without a
// device, the worker's end, the rules put in force as the editor does and the alert watch's count.
using velqor::CaptureLayout;

namespace {

constexpr int row = CaptureLayout::row_length;

// The simulator's long line of `bytes` bytes: "00000000 00000001 ...", cut short.
QByteArray simulator_line(qsizetype bytes) {
    QByteArray line;
    line.reserve(bytes + 16);
    for (unsigned i = 0; line.size() < bytes; ++i)
        line += QByteArray::number(i, 16).rightJustified(8, '0') + ' ';
    line.truncate(bytes);
    return line;
}

// `count` characters of filler that hold no letter a test looks for.
QString filler(qsizetype count, char16_t c = u'.') {
    return QString(count, QChar(c));
}

struct PaneFixture {
    PrivateStorage storage;
    ModalWatcher modals;
    Window w;
    WindowDriver driver{w};

    QTextDocument* document() const { return driver.output_view()->document(); }
    CaptureLayout* layout() const {
        return qobject_cast<CaptureLayout*>(document()->documentLayout());
    }
    void select(int start, int end) {
        QTextCursor cursor(document());
        cursor.setPosition(start);
        cursor.setPosition(end, QTextCursor::KeepAnchor);
        driver.output_view()->setTextCursor(cursor);
    }
    // The document position of character `index` of the pane's plain text.
    int position_of(qsizetype index) const {
        for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
            const qsizetype length = block.length() - 1;
            const QTextBlock next = block.next();
            const bool line_ends = !next.isValid() || !CaptureLayout::continues(next);
            if (index < length || (index == length && line_ends))
                return block.position() + int(index);
            index -= length + (line_ends ? 1 : 0);
        }
        return -1;
    }
};

} // namespace

class TestLongLine : public QObject {
    Q_OBJECT

private slots:
    // A multi-megabyte line from the device in 64 KB reads: the window keeps answering while
    // it arrives, and Save writes it byte for byte as one line.
    void long_line_from_the_device_is_taken_in_and_saved_whole() {
        constexpr qsizetype bytes = 8'000'000;
        DeviceSim sim({u"--mode"_s, u"long-line"_s, u"--bytes"_s, QString::number(bytes)});
        QVERIFY(sim.started());
        PaneFixture f;
        f.w.show();
        // The window answers: a timer's longest wait between two turns while the line comes.
        QElapsedTimer since_last;
        qint64 longest_gap = 0;
        QTimer probe;
        QObject::connect(&probe, &QTimer::timeout, &probe,
                         [&] { longest_gap = std::max(longest_gap, since_last.restart()); });
        since_last.start();
        probe.start(50);
        connect_window(f.w, sim.port());
        const auto arrived = [&] {
            const QTextBlock last = f.document()->lastBlock();
            return last.text().isEmpty() && last.previous().text() == u"END"_s;
        };
        // Far more than it takes, far less than laying the whole line out at every read did.
        QVERIFY(wait_until(arrived, 60000));
        probe.stop();
        // A window that lays out only what arrived never waits seconds between two turns.
        QCOMPARE_LT(longest_gap, 3000);
        f.driver.click_disconnect();
        QVERIFY(wait_until([&] { return f.driver.window().telnet_thread->isFinished(); }, 20000));

        const QString target = f.storage.root() + u"/long.txt"_s;
        f.modals.on_file_dialog = [&](QFileDialog* dialog) { choose_file(dialog, target); };
        f.driver.click_save();
        QByteArray expected = simulator_line(bytes) + "\nEND\n";
#ifdef Q_OS_WIN
        expected.replace("\n", "\r\n");
#endif
        const QByteArray saved = read_file(target);
        QCOMPARE(saved.size(), expected.size());
        QVERIFY(saved == expected);
    }

    void rows_are_measured_as_they_are_drawn_data() {
        QTest::addColumn<QString>("line");
        QString dump;
        for (int i = 0; dump.size() < 3 * row; ++i)
            dump += QStringLiteral("%1 ").arg(i, 8, 16, QChar(u'0'));
        QTest::newRow("a dump") << dump;
        QTest::newRow("no blank at all") << filler(3 * row, u'x');
        QString words;
        for (int i = 0; words.size() < 3 * row; ++i)
            words += QString(1 + i * 7 % 23, QChar(u'a' + i % 26)) + QString(1 + i % 4, u' ');
        QTest::newRow("words and runs of blanks") << words;
        QString long_words;
        for (int i = 0; long_words.size() < 3 * row; ++i)
            long_words += QString(90 + i * 37 % 250, u'w') + u' ';
        QTest::newRow("words longer than a line") << long_words;
    }

    // The rows of a long line are measured without a text layout; laid out to be drawn, each
    // keeps the height it was given (so the scroll bar doesn't jump as they come into view).
    void rows_are_measured_as_they_are_drawn() {
        QFETCH(QString, line);
        PaneFixture f;
        f.w.resize(800, 600);
        f.w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.w));
        for (qsizetype at = 0; at < line.size(); at += 1000)
            f.driver.window().on_output_received(line.mid(at, 1000));
        f.driver.window().on_output_received(u"\n"_s);
        QVERIFY(f.document()->blockCount() > 3);
        for (QTextBlock block = f.document()->begin(); block.isValid(); block = block.next()) {
            const int measured = block.lineCount();
            const int drawn = int(f.layout()->blockBoundingRect(block).height());
            QCOMPARE(drawn, measured);
        }
    }

    void find_across_rows_data() {
        QTest::addColumn<QStringList>("chunks");
        QTest::addColumn<QString>("needle");
        QTest::addColumn<bool>("expression");
        QTest::addColumn<QString>("match");
        const QString line = filler(row - 3) + u"needle"_s + filler(2 * row) + u"\n"_s;
        QTest::newRow("a word across the first rows' boundary")
            << QStringList{line} << u"needle"_s << false << u"needle"_s;
        QTest::newRow("a pattern across it")
            << QStringList{line} << u"ne+dl"_s << true << u"needl"_s;
        QTest::newRow("the word's end arriving in the next read")
            << QStringList{filler(row - 3) + u"nee"_s, u"dle"_s + filler(10) + u"\n"_s}
            << u"needle"_s << false << u"needle"_s;
        QTest::newRow("a word across the boundary of two pieces of a long line")
            << QStringList{filler(16 * row - 2) + u"needle"_s + filler(row) + u"\n"_s}
            << u"needle"_s << false << u"needle"_s;
    }

    // Find finds a text that straddles the boundary of two rows, as one match of its length.
    void find_across_rows() {
        QFETCH(QStringList, chunks);
        QFETCH(QString, needle);
        QFETCH(bool, expression);
        QFETCH(QString, match);
        PaneFixture f;
        velqor::CaptureSearch search(f.document());
        f.driver.window().on_output_received(chunks[0]);
        search.start(needle, Qt::CaseSensitive, 0, expression);
        QVERIFY(wait_until([&] { return search.complete(); }));
        for (const QString& chunk : chunks.mid(1))
            f.driver.window().on_output_received(chunk);
        QVERIFY(wait_until([&] { return search.complete(); }));
        QVERIFY(f.document()->blockCount() > 2); // the line is in rows
        QCOMPARE(search.count_text(), u"1 of 1"_s);
        const int at = search.current_position();
        QCOMPARE(velqor::OutputView::plain_text(*f.document(), at, at + search.current_length()),
                 match);
        QCOMPARE(at, f.position_of(f.driver.pane()->plain_text().indexOf(match)));
    }

    void copy_across_rows_data() {
        QTest::addColumn<qsizetype>("from"); // in the pane's plain text
        QTest::addColumn<qsizetype>("to");
        QTest::newRow("across one row boundary") << qsizetype(row - 10) << qsizetype(row + 10);
        QTest::newRow("across three rows") << qsizetype(10) << qsizetype(3 * row + 5);
        QTest::newRow("from a row into the next line")
            << qsizetype(2 * row) << qsizetype(3 * row + 104);
        QTest::newRow("from the line before into the rows") << qsizetype(0) << qsizetype(row + 50);
    }

    // A selection across rows copies the line's text without a break, in its colours.
    void copy_across_rows() {
        QFETCH(qsizetype, from);
        QFETCH(qsizetype, to);
        PaneFixture f;
        QString shown = u"first\n"_s;
        for (int i = 0; shown.size() < 3 * row + 100; ++i)
            shown += QStringLiteral("%1 ").arg(i, 6, 10, QChar(u'0'));
        shown += u"\nlast"_s;
        // The same text with every eighth number in red.
        QString received;
        for (qsizetype i = 0; i < shown.size(); i += 56)
            received += u"\x1b[31m"_s + shown.mid(i, 7) + u"\x1b[0m"_s + shown.mid(i + 7, 49);
        f.driver.window().on_output_received(received);
        QCOMPARE(f.driver.pane()->plain_text(), shown);
        f.select(f.position_of(from), f.position_of(to));
        QGuiApplication::clipboard()->clear();
        f.driver.pane()->copy();
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        QVERIFY(data);
        const QString expected = shown.mid(from, to - from);
        QCOMPARE(data->text(), expected);
        QTextDocument read_back;
        read_back.setHtml(data->html());
        QCOMPARE(read_back.toPlainText(), expected);
        for (qsizetype i = 0; i < expected.size(); ++i) {
            if (expected[i] == u'\n')
                continue;
            QTextCursor at(&read_back);
            at.setPosition(int(i) + 1);
            const bool red = (from + i) % 56 < 7;
            QCOMPARE(at.charFormat().foreground().color(),
                     red ? QColor(205, 49, 49) : f.layout()->colour_at(f.position_of(from + i)));
        }
    }

    void filter_shows_or_hides_the_whole_line_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("long_line_shown");
        QTest::addColumn<bool>("filter_first"); // the filter is on while the line arrives
        for (const bool filter_first : {false, true}) {
            const char* when = filter_first ? ", filter on while it arrives" : ", filter after";
            QTest::addRow("the text in its last row%s", when)
                << u"needle"_s << true << filter_first;
            QTest::addRow("the text across two rows%s", when) << u"xy"_s << true << filter_first;
            QTest::addRow("the text across two reads%s", when) << u"yz"_s << true << filter_first;
            QTest::addRow("the text in another line%s", when)
                << u"alpha"_s << false << filter_first;
        }
    }

    // The filter shows or hides a long line's rows together, as one line, however it
    // arrived, and counts it once.
    void filter_shows_or_hides_the_whole_line() {
        QFETCH(QString, text);
        QFETCH(bool, long_line_shown);
        QFETCH(bool, filter_first);
        PaneFixture f;
        const auto filter = [&] {
            f.layout()->set_filter([&](const QString& line) { return line.contains(text); });
        };
        if (filter_first)
            filter();
        f.driver.window().on_output_received(u"alpha\n"_s + filler(row - 1) + u"x"_s);
        f.driver.window().on_output_received(u"y"_s + filler(2 * row) + u"y"_s);
        f.driver.window().on_output_received(u"z"_s + filler(row) + u"needle"_s);
        if (!filter_first)
            filter();
        f.driver.window().on_output_received(u"\nbeta\n"_s);
        QVERIFY(wait_until([&] { return f.layout()->filter_count().complete; }));
        const int rows = f.document()->blockCount() - 3; // not alpha, beta, the empty last line
        QVERIFY(rows > 2);
        for (int n = 1; n <= rows; ++n)
            QCOMPARE(f.driver.pane()->line_hidden(n), !long_line_shown);
        QCOMPARE(f.driver.pane()->line_hidden(0), text != u"alpha"_s);
        const CaptureLayout::FilterCount count = f.layout()->filter_count();
        QCOMPARE(count.total, 3);
        QCOMPARE(count.shown, 1);
    }

    // Export as HTML writes a long line as one line, a colour across its rows as one span.
    void export_writes_one_line() {
        PaneFixture f;
        const QString red = filler(2 * row + 10, u'r');
        f.driver.window().on_output_received(u"a\n\x1b[31m"_s + red + u"\x1b[0m"_s + filler(row) +
                                             u"\nb"_s);
        QVERIFY(f.document()->blockCount() > 4);
        // The text's own colour where no run sets one: no span.
        velqor::HtmlExport page(*f.document(), *f.layout(), 0, f.document()->characterCount() - 1,
                                f.layout()->colour_at(0), Qt::black, u"t"_s);
        QString html;
        while (page.next(html, 1000)) {
        }
        const qsizetype begin = html.indexOf(u"<pre>\n"_s) + 6;
        const QString body = html.mid(begin, html.indexOf(u"</pre>"_s) - begin);
        QCOMPARE(body, u"a\n<span style=\"color:#cd3131\">"_s + red + u"</span>"_s + filler(row) +
                           u"\nb"_s);
    }

    // A character outside the basic plane at a row's end stays whole; the text reads back
    // as it came.
    void row_keeps_a_character_whole() {
        PaneFixture f;
        const QString line = filler(row - 1) + u"\U0001F600"_s + filler(row) + u"\U0001F600"_s;
        f.driver.window().on_output_received(line + u"\n"_s);
        QVERIFY(f.document()->blockCount() > 3);
        for (QTextBlock block = f.document()->begin(); block.isValid(); block = block.next())
            QVERIFY(block.text().isEmpty() || !block.text().front().isLowSurrogate());
        QCOMPARE(f.driver.pane()->plain_text(), line + u"\n"_s);
    }

    // An alert looks at a long line once, whole, when it is complete; F8 selects all of it.
    void alert_looks_at_the_whole_line() {
        PaneFixture f;
        velqor::HighlightRule rule;
        rule.pattern = u"needle"_s;
        rule.alert = true;
        f.driver.window().apply_highlight_rules({rule});
        f.driver.window().on_output_received(u"start\n"_s + filler(row - 3) + u"nee"_s);
        f.driver.window().on_output_received(u"dle"_s + filler(2 * row));
        QCOMPARE(f.driver.window().alert_watch->count(), 0); // not complete yet
        f.driver.window().on_output_received(filler(row) + u"\nnext\n"_s);
        QCOMPARE(f.driver.window().alert_watch->count(), 1);
        QCOMPARE(f.driver.window().alert_watch->lines(), std::vector<int>{1});
        f.driver.window().on_output_received(u"more\n"_s);
        QCOMPARE(f.driver.window().alert_watch->count(), 1);
        f.driver.trigger(u"next_alert_action"_s);
        QCOMPARE(velqor::OutputView::plain_text(
                     *f.document(), f.driver.output_view()->textCursor().selectionStart(),
                     f.driver.output_view()->textCursor().selectionEnd()),
                 filler(row - 3) + u"needle"_s + filler(3 * row));
    }
};

QTEST_MAIN(TestLongLine)
#include "test_long_line.moc"
