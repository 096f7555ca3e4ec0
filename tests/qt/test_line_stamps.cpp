// View ▸ Time Stamps: every line with text starts with the local time its first byte arrived,
// in dim grey; Save and the session log have the stamps as well.
#include "pane/capture_layout.h"
#include "pane/line_stamps.h"
#include "pane/output_pane.h"
#include "support.h"
#include "window/velqor_debug_window.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>

#include <memory>

using namespace Qt::StringLiterals;
using Window = VelqorDebugLoggingToolWindow;

namespace {

const QRegularExpression stamped_line(u"^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d \\S"_s);

// Milliseconds since midnight of a stamp "HH:MM:SS.mmm ".
int stamp_ms(const QString& stamp) {
    return QTime::fromString(stamp.left(12), u"HH:mm:ss.zzz"_s).msecsSinceStartOfDay();
}

} // namespace

class TestLineStamps : public QObject {
    Q_OBJECT

private slots:
    void stamp_is_local_time_to_the_millisecond() {
        const QDateTime when(QDate(2026, 3, 7), QTime(9, 5, 2, 7));
        QCOMPARE(velqor::line_stamp(when.toMSecsSinceEpoch()), u"09:05:02.007 "_s);
    }

    void placement_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("at_line_start");
        QTest::addColumn<QString>("shown"); // render_ansi of the stamped chunk; S is the stamp
        QTest::newRow("one line") << u"ok\r\n"_s << true << u"<90>S<>ok\r\n"_s;
        QTest::newRow("two lines") << u"a\r\nb\r\n"_s << true << u"<90>S<>a\r\n<90>S<>b\r\n"_s;
        QTest::newRow("continues a line")
            << u"rest\r\nnext"_s << false << u"<>rest\r\n<90>S<>next"_s;
        QTest::newRow("empty lines get none") << u"\r\n\r\nx"_s << true << u"<>\r\n\r\n<90>S<>x"_s;
        QTest::newRow("lone CR and LF")
            << u"a\rb\nc"_s << true << u"<90>S<>a\r<90>S<>b\n<90>S<>c"_s;
        QTest::newRow("colour kept across the stamp")
            << u"\x1b[32mgreen\r\nstill\x1b[0m plain"_s << true
            << u"<90>S<32>green\r\n<90>S<32>still<> plain"_s;
        QTest::newRow("an event line") << u"\n[Connection closed by remote host]\n"_s << true
                                       << u"<>\n<90>S<>[Connection closed by remote host]\n"_s;
        QTest::newRow("sequences that change no colour stay removed")
            << u"\x1b[1mA\x1b[31mB"_s << true << u"<90>S<>A<31>B"_s;
    }

    void placement() {
        QFETCH(QString, text);
        QFETCH(bool, at_line_start);
        QFETCH(QString, shown);
        const QString stamped = velqor::stamp_lines(text, u"S"_s, at_line_start);
        QCOMPARE(render_ansi({stamped}), shown);
        // Without the stamps, the pane shows what it would have shown.
        QCOMPARE(velqor::OutputPane::shown_text(stamped).remove(u'S'),
                 velqor::OutputPane::shown_text(text));
    }

    // Through the window: the stamp is the time the device's line arrived, not the time the
    // window got round to showing it; it is dim grey; the echo has one; the log has them.
    void window_stamps_lines_when_they_arrive() {
        DeviceSim sim({u"--mode"_s, u"normal"_s, u"--interval-ms"_s, u"3600000"_s});
        QVERIFY(sim.started());
        PrivateStorage storage;
        ModalWatcher modals;
        Window w;
        w.show();
        QVERIFY(!w.time_stamps_action->isChecked());
        w.time_stamps_action->setChecked(true);
        w.log_sessions_action->setChecked(true);
        w.device_port = sim.port();
        w.ip_input->setText(u"127.0.0.1"_s);
        w.connect_button->click();
        // The banner arrives while this thread takes in no events.
        QDeadlineTimer deadline(10000);
        while ((!w.telnet_thread || w.telnet_thread->unshown_output() == 0) &&
               !deadline.hasExpired())
            QThread::msleep(2);
        const int arrived_by = QTime::currentTime().msecsSinceStartOfDay();
        QThread::msleep(700);
        QVERIFY(wait_until([&] { return w.output_text->toPlainText().contains(u"help"_s); }));

        const QStringList lines = w.output_text->toPlainText().split(u'\n', Qt::SkipEmptyParts);
        QVERIFY(!lines.isEmpty());
        for (const QString& line : lines)
            QVERIFY2(stamped_line.match(line).hasMatch(), qPrintable(line));
        const int stamped_at = stamp_ms(lines[0]);
        QVERIFY2(stamped_at <= arrived_by && stamped_at > arrived_by - 5000,
                 qPrintable(u"stamp %1, arrived by %2"_s.arg(lines[0].left(12))
                                .arg(QTime::fromMSecsSinceStartOfDay(arrived_by).toString())));

        // Dim grey: the first characters of a line, then the line's own colours.
        const QTextBlock first =
            w.output_text->document()->findBlock(w.output_text->toPlainText().indexOf(lines[0]));
        auto* layout =
            qobject_cast<velqor::CaptureLayout*>(w.output_text->document()->documentLayout());
        QVERIFY(layout);
        QCOMPARE(layout->colour_at(first.position()), QColor(102, 102, 102));

        w.printf_button->click();
        QVERIFY(wait_until([&] {
            static const QRegularExpression echo(
                u"\\n\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d printf\\n"_s);
            return w.output_text->toPlainText().contains(echo);
        }));
        w.disconnect_button->click();
        QVERIFY(wait_until([&] { return w.connect_button->isEnabled(); }));

        // What is shown is what is saved.
        const QStringList logs = QDir(w.logs_path()).entryList({u"*.log"_s}, QDir::Files);
        QCOMPARE(logs.size(), 1);
        const QString log = QString::fromUtf8(read_file(QDir(w.logs_path()).filePath(logs[0])))
                                .replace(u"\r\n"_s, u"\n"_s);
        QCOMPARE(log, w.output_text->toPlainText());
        QVERIFY(modals.boxes.isEmpty());
    }

    // Off (the default): no stamps, and the settings file keeps its old bytes.
    void off_by_default() {
        PrivateStorage storage;
        Window w;
        QVERIFY(!w.time_stamps_action->isChecked());
        QCOMPARE(w.time_stamps_action->text(), u"Time Stamps"_s);
        w.on_output_received(u"plain\r\n"_s);
        QCOMPARE(w.output_text->toPlainText(), u"plain\n"_s);
        w.ip_input->setText(u"10.1.2.3"_s);
        w.close();
        QCOMPARE(read_file(w.storage_file), QByteArray(R"({"last_ip": "10.1.2.3"})"));

        Window on;
        on.time_stamps_action->setChecked(true);
        on.close();
        QCOMPARE(read_file(on.storage_file),
                 QByteArray(R"({"last_ip": "10.1.2.3", "time_stamps": true})"));
        Window again;
        QVERIFY(again.time_stamps_action->isChecked());
    }
};

QTEST_MAIN(TestLineStamps)
#include "test_line_stamps.moc"
