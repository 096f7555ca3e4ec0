// View ▸ Time Stamps: every line with text shows the local time its first byte arrived, in a
// gutter left of the text; the text itself holds no stamp, so patterns never see one. Save,
// Copy and the session log write the stamps in front of the lines.
#include "commands/alert_watch.h"
#include "commands/highlight_rule.h"
#include "connection/output_chunk.h"
#include "core/ansi_colours.h"
#include "files/text_files.h"
#include "pane/capture_layout.h"
#include "pane/filter_bar.h"
#include "pane/find_bar.h"
#include "pane/line_stamps.h"
#include "pane/output_pane.h"
#include "support.h"
#include "window/dark_theme.h"
#include "window/velqor_debug_window.h"
#include "window_driver.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>

#include <algorithm>
#include <cstdlib>
#include <memory>

using namespace Qt::StringLiterals;
using Window = VelqorDebugLoggingToolWindow;
using velqor::LineArrival;

namespace {

const QRegularExpression stamped_line(u"^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d (\\S|$)"_s);

// Milliseconds since midnight of a stamp "HH:MM:SS.mmm ".
int stamp_ms(const QString& stamp) {
    return QTime::fromString(stamp.left(12), u"HH:mm:ss.zzz"_s).msecsSinceStartOfDay();
}

// A moment of a fixed day, `ms` milliseconds after 09:05:02.007 local time.
qint64 moment(int ms) {
    return QDateTime(QDate(2026, 3, 7), QTime(9, 5, 2, 7)).toMSecsSinceEpoch() + ms;
}

// "0@0 5@500": the line starting at offset 0 arrived at moment(0), the one at 5 at moment(500).
QList<LineArrival> arrivals(const QString& text) {
    QList<LineArrival> out;
    for (const QString& entry : text.split(u' ', Qt::SkipEmptyParts)) {
        const QStringList parts = entry.split(u'@');
        out.append({parts[0].toLongLong(), moment(parts[1].toInt())});
    }
    return out;
}

QString arrivals_text(const QList<LineArrival>& list) {
    QStringList out;
    for (const LineArrival& a : list)
        out << u"%1@%2"_s.arg(a.offset).arg(a.arrived_ms - moment(0));
    return out.join(u' ');
}

// `text` with every "[n]" replaced by the stamp of moment(n).
QString with_stamps(QString text) {
    static const QRegularExpression mark(u"\\[(\\d+)\\]"_s);
    for (auto m = mark.match(text); m.hasMatch(); m = mark.match(text))
        text.replace(m.capturedStart(), m.capturedLength(),
                     velqor::line_stamp(moment(m.captured(1).toInt())));
    return text;
}

struct ShownWindow {
    PrivateStorage storage;
    ModalWatcher modals;
    std::unique_ptr<Window> window = std::make_unique<Window>();
    Window& w = *window;
    WindowDriver driver{w};
    ShownWindow() {
        w.resize(800, 600);
        QVERIFY(driver.show());
    }
    velqor::CaptureLayout* layout() const {
        return qobject_cast<velqor::CaptureLayout*>(
            driver.output_view()->document()->documentLayout());
    }
};

// How far `c` is from `target`, the largest difference of a channel.
int distance(QColor c, QColor target) {
    return std::max({std::abs(c.red() - target.red()), std::abs(c.green() - target.green()),
                     std::abs(c.blue() - target.blue())});
}

} // namespace

class TestLineStamps : public QObject {
    Q_OBJECT

private slots:
    void stamp_is_local_time_to_the_millisecond() {
        const QDateTime when(QDate(2026, 3, 7), QTime(9, 5, 2, 7));
        QCOMPARE(velqor::line_stamp(when.toMSecsSinceEpoch()), u"09:05:02.007 "_s);
        // Stamps within a minute, across minutes and hours, and far apart, in any order, all
        // as the local time says.
        const qint64 base = when.toMSecsSinceEpoch();
        for (const qint64 step : {0LL, 1LL, 999LL, 57'993LL, 60'000LL, 3'599'999LL, -61'001LL,
                                  -86'400'000LL * 200, 86'400'000LL * 150 + 12'345}) {
            const qint64 at = base + step;
            QCOMPARE(velqor::line_stamp(at),
                     QDateTime::fromMSecsSinceEpoch(at).toString(u"HH:mm:ss.zzz "_s));
        }
    }

    // The worker's side: where lines start in the pieces it reads, and when each arrived (in
    // the text it hands over: without colour sequences, a CR LF as an LF).
    void line_starts_data() {
        QTest::addColumn<QStringList>("pieces"); // read 500 ms after each other
        QTest::addColumn<QString>("starts");
        QTest::newRow("one read, two lines") << QStringList{u"ok\r\nnext"_s} << u"0@0 3@0"_s;
        QTest::newRow("a line whose first byte came in a later read")
            << QStringList{u"abc\r\n"_s, u"def"_s} << u"0@0 4@500"_s;
        QTest::newRow("a line continued") << QStringList{u"ab"_s, u"cd\n"_s} << u"0@0"_s;
        QTest::newRow("a colour sequence is not the line's first character")
            << QStringList{u"x\n\x1b[31m"_s, u"red"_s} << u"0@0 2@500"_s;
        QTest::newRow("an empty line starts at its line break")
            << QStringList{u"\r\n"_s, u"\r\nx"_s} << u"0@0 1@500 2@500"_s;
        QTest::newRow("paragraph separator") << QStringList{u"a\u2029b"_s} << u"0@0 2@0"_s;
        QTest::newRow("a line separator continues the line")
            << QStringList{u"a\u2028b"_s} << u"0@0"_s;
        QTest::newRow("a CR LF split between reads")
            << QStringList{u"a\r"_s, u"\nb"_s} << u"0@0 2@500"_s;
    }

    void line_starts() {
        QFETCH(QStringList, pieces);
        QFETCH(QString, starts);
        velqor::ChunkStream stream;
        int ms = 0;
        for (const QString& piece : pieces) {
            stream.add(piece, moment(ms));
            ms += 500;
        }
        QCOMPARE(arrivals_text(stream.gathered().arrivals), starts);
    }

    // The pane's side: each paragraph's stamp is the arrival of its first character, kept
    // beside the text; Save's text and what each append adds (the session log's) have it in
    // front of the line.
    void pane_keeps_each_line_arrival_data() {
        QTest::addColumn<QStringList>("chunks");
        QTest::addColumn<QStringList>("arrivals"); // one entry per chunk
        QTest::addColumn<QString>("saved");        // "[n]": the stamp of moment n
        QTest::newRow("one line") << QStringList{u"ok\r\n"_s} << QStringList{u"0@0"_s}
                                  << u"[0]ok\n"_s;
        QTest::newRow("two lines")
            << QStringList{u"a\r\nb\r\n"_s} << QStringList{u"0@0 3@40"_s} << u"[0]a\n[40]b\n"_s;
        QTest::newRow("a line continued in a later chunk")
            << QStringList{u"first "_s, u"rest\r\nnext"_s}
            << QStringList{u"0@0"_s, u"0@500 6@600"_s} << u"[0]first rest\n[600]next"_s;
        QTest::newRow("empty lines")
            << QStringList{u"\r\n\r\nx"_s} << QStringList{u"0@0 4@7"_s} << u"[0]\n[0]\n[7]x"_s;
        QTest::newRow("lone CR and LF")
            << QStringList{u"a\rb\nc"_s} << QStringList{u"0@0 2@1 4@2"_s} << u"[0]a\n[1]b\n[2]c"_s;
        QTest::newRow("colours stay out of the stamp")
            << QStringList{u"\x1b[32mgreen\r\nstill\x1b[0m plain"_s} << QStringList{u"0@0 12@300"_s}
            << u"[0]green\n[300]still plain"_s;
        QTest::newRow("a line without an arrival of its own takes the one before")
            << QStringList{u"x\ny"_s} << QStringList{u"0@9"_s} << u"[9]x\n[9]y"_s;
        QTest::newRow("an event line")
            << QStringList{u"\n[Connection closed by remote host]\n"_s} << QStringList{u"0@0"_s}
            << u"[0]\n[0][Connection closed by remote host]\n"_s;
    }

    void pane_keeps_each_line_arrival() {
        QFETCH(QStringList, chunks);
        QFETCH(QStringList, arrivals);
        QFETCH(QString, saved);
        ShownWindow f;
        f.driver.set_checked(u"time_stamps_action"_s, true);
        QString added;
        for (qsizetype i = 0; i < chunks.size(); ++i) {
            QString piece;
            f.driver.pane()->append(chunks[i], ::arrivals(arrivals[i]), &piece);
            added += piece;
        }
        QCOMPARE(f.driver.pane()->plain_text(), with_stamps(saved));
        QCOMPARE(added, with_stamps(saved));
        // The text holds no stamp.
        QCOMPARE(f.driver.output_view()->toPlainText(),
                 QString(saved).remove(QRegularExpression(u"\\[\\d+\\]"_s)));
    }

    // The stamps stay with their lines when the history limit drops the oldest ones, when text
    // is put in front of a line, and a Clear takes them all.
    void stamps_stay_with_their_lines() {
        ShownWindow f;
        WindowDriver& driver = f.driver;
        driver.set_checked(u"time_stamps_action"_s, true);
        // The limit set as View ▸ Limit History… sets it, without its box (tested with the filter).
        driver.window().set_history_limit(2);
        driver.window().on_output_chunk(velqor::styled_chunk(u"a\nb\n"_s, arrivals(u"0@0 2@1"_s)));
        driver.window().on_output_chunk(velqor::styled_chunk(u"c\nd\n"_s, arrivals(u"0@2 2@3"_s)));
        QCOMPARE(driver.pane()->plain_text(), with_stamps(u"[2]c\n[3]d\n"_s));
        driver.window().set_history_limit(0);

        QTextCursor start(driver.output_view()->document());
        driver.output_view()->setTextCursor(start);
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        driver.pane()->insert(u"new\n"_s);
        const QStringList lines = driver.pane()->plain_text().split(u'\n');
        QCOMPARE(lines.mid(1), with_stamps(u"[2]c\n[3]d\n"_s).split(u'\n'));
        QVERIFY2(lines[0].endsWith(u" new"_s), qPrintable(lines[0]));
        QVERIFY2(QTime::fromString(lines[0].left(12), u"HH:mm:ss.zzz"_s).msecsSinceStartOfDay() >=
                     QDateTime::fromMSecsSinceEpoch(before).time().msecsSinceStartOfDay(),
                 qPrintable(lines[0]));

        driver.pane()->clear();
        driver.window().on_output_chunk(velqor::styled_chunk(u"e"_s, arrivals(u"0@4"_s)));
        QCOMPARE(driver.pane()->plain_text(), with_stamps(u"[4]e"_s));
    }

    // A pattern anchored at the line start matches with stamps on: the filter, Find and a
    // highlight rule's alert all see the device's text alone.
    void patterns_see_the_text_without_the_stamp() {
        ShownWindow f;
        WindowDriver& driver = f.driver;
        driver.set_checked(u"time_stamps_action"_s, true);
        velqor::HighlightRule rule;
        rule.pattern = u"^ERROR"_s;
        rule.regular_expression = true;
        rule.match_case = true;
        rule.alert = true;
        rule.on = true;
        // The rule put in force as the rules' editor does on OK; the alerts counted by the window's
        // watch (the status bar's button shows the count only once the window is shown).
        driver.window().apply_highlight_rules({rule});
        driver.window().on_output_received(
            u"ERROR one\r\nok, no ERROR\r\n\x1b[31mERROR\x1b[0m two\r\n"_s);
        QApplication::processEvents();
        QCOMPARE(driver.window().alert_watch->count(), 2);

        driver.trigger(u"find_action"_s);
        velqor::FindBar* find = driver.find_bar();
        find->regular_expression->setChecked(true);
        find->match_case->setChecked(true);
        find->field->setText(u"^ERROR"_s);
        QVERIFY(wait_until([&] { return find->search().complete(); }));
        QApplication::processEvents();
        QVERIFY2(find->count_label->text().endsWith(u" of 2"_s),
                 qPrintable(find->count_label->text()));
        find->close_bar();

        driver.trigger(u"filter_action"_s);
        velqor::FilterBar* filter = driver.filter_bar();
        filter->regular_expression->setChecked(true);
        filter->match_case->setChecked(true);
        filter->field->setText(u"^ERROR"_s);
        QVERIFY(wait_until([&] { return f.layout()->filter_count().complete; }));
        QApplication::processEvents();
        QCOMPARE(filter->count_label->text(), u"2 of 3 lines"_s);
    }

    // The stamp is drawn left of the text in the theme's stamp colour, which is none of the
    // device's colours nor the default text colour; the text starts right of it, and a click
    // on a character still finds that character.
    void stamp_is_drawn_in_the_gutter_colour() {
        const QColor stamp_colour(velqor::dark_palette().stamp);
        const QColor text_colour(velqor::dark_palette().text);
        QVERIFY(stamp_colour != text_colour);
        for (const auto& c : velqor::ansi_colours)
            QVERIFY(distance(stamp_colour, QColor(c.rgb.red, c.rgb.green, c.rgb.blue)) > 24);

        ShownWindow f;
        WindowDriver& driver = f.driver;
        driver.window().on_output_received(u"WWWWWWWW\r\n"_s);
        // Shows the stamp of a line already there.
        driver.set_checked(u"time_stamps_action"_s, true);
        QApplication::processEvents();
        const qreal gutter = f.layout()->gutter_width();
        QVERIFY(gutter > 0);
        const int line_height = driver.output_view()->fontMetrics().height();
        const QImage image = driver.output_view()->viewport()->grab().toImage();
        const int margin = int(driver.output_view()->document()->documentMargin());
        int stamp_pixels = 0;
        int text_pixels = 0;
        int first_text_x = image.width();
        for (int y = margin; y < margin + line_height && y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (distance(c, stamp_colour) <= 8) {
                    ++stamp_pixels;
                    QVERIFY2(x < margin + gutter, qPrintable(u"stamp colour at x %1"_s.arg(x)));
                }
                if (distance(c, text_colour) <= 8) {
                    ++text_pixels;
                    first_text_x = std::min(first_text_x, x);
                }
            }
        }
        QVERIFY2(stamp_pixels > 20, qPrintable(QString::number(stamp_pixels)));
        QVERIFY2(text_pixels > 20, qPrintable(QString::number(text_pixels)));
        QVERIFY2(first_text_x >= margin + gutter - 1, qPrintable(QString::number(first_text_x)));

        // A click on the left of the third W puts the cursor in front of it.
        const qreal advance = driver.output_view()->fontMetrics().horizontalAdvance(u'W');
        const QPoint third(int(margin + gutter + 2.2 * advance), margin + line_height / 2);
        QCOMPARE(driver.output_view()->cursorForPosition(third).position(), 2);
        // Turned off, the text moves back to the left edge.
        driver.set_checked(u"time_stamps_action"_s, false);
        QCOMPARE(f.layout()->gutter_width(), 0.0);
        const QPoint first(int(margin + 0.4 * advance), margin + line_height / 2);
        QCOMPARE(driver.output_view()->cursorForPosition(first).position(), 0);
    }

    // Lines the device sends 500 ms apart while the window is blocked for 1.5 s get stamps as
    // far apart as the device's own clock says they were sent.
    void stamps_stay_exact_while_the_window_is_blocked() {
        DeviceSim sim({u"--mode"_s, u"normal"_s, u"--interval-ms"_s, u"500"_s});
        QVERIFY(sim.started());
        ShownWindow f;
        WindowDriver& driver = f.driver;
        driver.set_checked(u"time_stamps_action"_s, true);
        driver.connect_to(sim.port());
        static const QRegularExpression log_line(
            u"^(\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d) \\[(\\d+)\\.(\\d\\d\\d)\\]"_s,
            QRegularExpression::MultilineOption);
        auto log_lines = [&] {
            QList<std::pair<int, qint64>> out; // stamp ms of day, device's send time in ms
            for (auto it = log_line.globalMatch(driver.pane()->plain_text()); it.hasNext();) {
                const auto m = it.next();
                out.append({stamp_ms(m.captured(1)),
                            m.captured(2).toLongLong() * 1000 + m.captured(3).toLongLong()});
            }
            return out;
        };
        QVERIFY(wait_until([&] { return log_lines().size() >= 1; }));
        const qsizetype before = log_lines().size();
        QThread::msleep(1500); // the window takes in nothing meanwhile
        QVERIFY(wait_until([&] { return log_lines().size() >= before + 4; }));
        driver.click_disconnect();
        const auto lines = log_lines();
        for (qsizetype i = before; i < lines.size(); ++i) {
            const int stamps_apart = lines[i].first - lines[i - 1].first;
            const qint64 sent_apart = lines[i].second - lines[i - 1].second;
            QVERIFY2(std::abs(stamps_apart - sent_apart) <= 150,
                     qPrintable(u"line %1: stamps %2 ms apart, sent %3 ms apart"_s.arg(i)
                                    .arg(stamps_apart)
                                    .arg(sent_apart)));
        }
    }

    // Save and Copy write each line's stamp in front of it while stamps are
    // on, also for lines that arrived while they were off: "HH:MM:SS.mmm " and the line.
    void save_copy_and_log_write_the_stamps() {
        ShownWindow f;
        WindowDriver& driver = f.driver;
        driver.window().on_output_chunk(velqor::styled_chunk(
            u"\x1b[31mfirst\x1b[0m line\r\n\r\nsec"_s, arrivals(u"0@0 23@250"_s)));
        driver.window().on_output_chunk(
            velqor::styled_chunk(u"ond\r\nthird \u2713\r\n"_s, arrivals(u"0@900 5@1000"_s)));
        driver.set_checked(u"time_stamps_action"_s, true);
        driver.window().on_output_chunk(velqor::styled_chunk(u"fourth"_s, arrivals(u"0@61000"_s)));
        const QString expected = u"09:05:02.007 first line\n"
                                 u"09:05:02.007 \n"
                                 u"09:05:02.257 second\n"
                                 u"09:05:03.007 third \u2713\n"
                                 u"09:06:03.007 fourth"_s;
        const QString saved = f.storage.root() + u"/saved.txt"_s;
        f.modals.on_file_dialog = [&](QFileDialog* dialog) { choose_file(dialog, saved); };
        driver.click_save();
        QCOMPARE(read_file(saved), velqor::platform_text(expected));

        driver.output_view()->selectAll();
        driver.pane()->copy();
        const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
        QVERIFY(copied);
        QCOMPARE(copied->text(), expected);
        QVERIFY2(copied->html().contains(u"09:05:02.257 second"_s), qPrintable(copied->html()));
        QVERIFY2(copied->html().contains(u">first</span>"_s), qPrintable(copied->html()));

        // Off: the file is the text alone.
        driver.set_checked(u"time_stamps_action"_s, false);
        QFile::remove(saved);
        driver.click_save();
        QCOMPARE(read_file(saved),
                 velqor::platform_text(u"first line\n\nsecond\nthird \u2713\nfourth"_s));
        for (const SeenBox& box : f.modals.boxes)
            QCOMPARE(box.title, u"Success"_s);
    }

    // Through the window: the stamp is the time the device's line arrived, not the time the
    // window got round to showing it; the echo has one; the log has them as Save does.
    void window_stamps_lines_when_they_arrive() {
        DeviceSim sim({u"--mode"_s, u"normal"_s, u"--interval-ms"_s, u"3600000"_s});
        QVERIFY(sim.started());
        PrivateStorage storage;
        ModalWatcher modals;
        Window w;
        WindowDriver driver(w);
        w.show();
        QVERIFY(!driver.checked(u"time_stamps_action"_s));
        driver.set_checked(u"time_stamps_action"_s, true);
        driver.set_checked(u"log_sessions_action"_s, true);
        driver.set_port(sim.port());
        driver.type_address(u"127.0.0.1"_s);
        driver.click_connect();
        // The banner arrives while this thread takes in no events (the worker's count of output
        // not shown yet tells when).
        QDeadlineTimer deadline(10000);
        while ((!driver.window().telnet_thread ||
                driver.window().telnet_thread->unshown_output() == 0) &&
               !deadline.hasExpired())
            QThread::msleep(2);
        const int arrived_by = QTime::currentTime().msecsSinceStartOfDay();
        QThread::msleep(700);
        QVERIFY(
            wait_until([&] { return driver.output_view()->toPlainText().contains(u"help"_s); }));

        const QStringList lines = driver.pane()->plain_text().split(u'\n', Qt::SkipEmptyParts);
        QVERIFY(!lines.isEmpty());
        for (const QString& line : lines)
            QVERIFY2(stamped_line.match(line).hasMatch(), qPrintable(line));
        const int stamped_at = stamp_ms(lines[0]);
        QVERIFY2(stamped_at <= arrived_by && stamped_at > arrived_by - 5000,
                 qPrintable(u"stamp %1, arrived by %2"_s.arg(lines[0].left(12))
                                .arg(QTime::fromMSecsSinceStartOfDay(arrived_by).toString())));
        // The text itself has none.
        for (const QString& line :
             driver.output_view()->toPlainText().split(u'\n', Qt::SkipEmptyParts))
            QVERIFY2(!stamped_line.match(line).hasMatch(), qPrintable(line));

        driver.click("printf_button");
        QVERIFY(wait_until([&] {
            static const QRegularExpression echo(
                u"\\n\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d printf\\n"_s);
            return driver.pane()->plain_text().contains(echo);
        }));
        driver.click_disconnect();
        QVERIFY(wait_until([&] { return driver.enabled("connect_button"); }));

        // What is shown is what is saved.
        const QStringList logs =
            QDir(driver.window().logs_path()).entryList({u"*.log"_s}, QDir::Files);
        QCOMPARE(logs.size(), 1);
        const QString log =
            QString::fromUtf8(read_file(QDir(driver.window().logs_path()).filePath(logs[0])))
                .replace(u"\r\n"_s, u"\n"_s);
        QCOMPARE(log, driver.pane()->plain_text());
        QVERIFY(modals.boxes.isEmpty());
    }

    // Off (the default): no stamps, and the settings file keeps its old bytes.
    void off_by_default() {
        PrivateStorage storage;
        Window w;
        WindowDriver driver(w);
        QVERIFY(!driver.checked(u"time_stamps_action"_s));
        QCOMPARE(shown_label(driver.action(u"time_stamps_action"_s)->text()), u"Time Stamps"_s);
        driver.window().on_output_received(u"plain\r\n"_s);
        QCOMPARE(driver.output_view()->toPlainText(), u"plain\n"_s);
        QCOMPARE(driver.pane()->plain_text(), u"plain\n"_s);
        driver.type_address(u"10.1.2.3"_s);
        driver.close();
        const QString settings = storage.storage_folder() + u"/Velqor_Debug.json"_s;
        QCOMPARE(read_file(settings), QByteArray(R"({"last_ip": "10.1.2.3"})"));

        Window on;
        WindowDriver on_driver(on);
        on_driver.set_checked(u"time_stamps_action"_s, true);
        on_driver.close();
        QCOMPARE(read_file(settings),
                 QByteArray(R"({"last_ip": "10.1.2.3", "time_stamps": true})"));
        Window again;
        QVERIFY(WindowDriver(again).checked(u"time_stamps_action"_s));
    }
};

QTEST_MAIN(TestLineStamps)
#include "test_line_stamps.moc"
