// Session logs: File ▸ Log Sessions to Files writes what the pane shows into
// <storage folder>/logs as it arrives; the choice is remembered in the settings file.
#include "files/text_files.h"
#include "pane/output_view.h"
#include "support.h"
#include "test_platform.h"
#include "window/velqor_debug_window.h"
#include "window_driver.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTest>

#include <memory>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

using namespace Qt::StringLiterals;
using Window = VelqorDebugLoggingToolWindow;

namespace {

// The session logs in the window's logs folder (the folder as the window names it: the test of
// Open Logs Folder checks where that is).
QStringList log_files(const WindowDriver& driver) {
    QStringList files;
    for (const QString& name :
         QDir(driver.window().logs_path()).entryList({u"*.log"_s}, QDir::Files))
        files << QDir(driver.window().logs_path()).filePath(name);
    return files;
}

// Connects the window to the simulator on `port` and waits (bounded) until the connection has
// ended.
bool run_session(WindowDriver& driver, quint16 port) {
    driver.connect_to(port);
    return wait_until([&] { return driver.enabled("connect_button"); }, 120000);
}

class DesktopSpy : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
    Q_INVOKABLE void open(const QUrl& url) { opened << url; }
};

#ifdef Q_OS_UNIX
// Makes writes beyond `bytes` fail in this process (EFBIG), like a full disk, while it lives.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &old_); }

private:
    rlimit old_{};
};

#endif

} // namespace

class TestSessionLog : public QObject {
    Q_OBJECT

private slots:
    // What the pane showed of a connection, echoes and the closing event line included, is in
    // the log byte for byte as Save writes it: a flood the device closes, and a device that
    // resets the connection (as a reboot does).
    void log_equals_the_saved_capture_data() {
        QTest::addColumn<QStringList>("sim_arguments");
        QTest::addColumn<bool>("with_echo");
        QTest::addColumn<QString>("event_line");
        QTest::addColumn<bool>("stamps");
        QTest::newRow("flood of 3 MB, then closed")
            << QStringList{u"--mode"_s, u"flood"_s, u"--bytes"_s, u"3000000"_s,
                           u"--close-after-flood"_s}
            << true << u"\n[Connection closed by remote host]\n"_s << false;
        QTest::newRow("reset by the device")
            << QStringList{u"--mode"_s, u"reset-after"_s, u"--bytes"_s, u"200000"_s} << false
            << u"\n[Connection reset by peer]\n"_s << false;
        // A line kept in rows, each line stamped: the log and Save still read one line.
        QTest::newRow("long line with time stamps")
            << QStringList{u"--mode"_s, u"long-line"_s, u"--bytes"_s, u"300000"_s,
                           u"--close-after-flood"_s}
            << false << u"\n[Connection closed by remote host]\n"_s << true;
    }

    void log_equals_the_saved_capture() {
        QFETCH(QStringList, sim_arguments);
        QFETCH(bool, with_echo);
        QFETCH(QString, event_line);
        QFETCH(bool, stamps);
        DeviceSim sim(sim_arguments);
        QVERIFY(sim.started());
        PrivateStorage storage;
        ModalWatcher modals;
        Window w;
        WindowDriver driver(w);
        driver.set_checked(u"time_stamps_action"_s, stamps);
        w.show();
        driver.set_checked(u"log_sessions_action"_s, true);
        driver.connect_to(sim.port());
        if (with_echo) {
            QVERIFY(
                wait_until([&] { return driver.output_view()->document()->blockCount() > 100; }));
            driver.click("printf_button"); // an echo in the middle
        }
        QVERIFY(wait_until([&] { return driver.enabled("connect_button"); }, 120000));
        // Wine sometimes hands a reset to a reading program as an orderly close.
        const QString closed = u"\n[Connection closed by remote host]\n"_s;
        if (test_platform::running_under_wine() &&
            driver.output_view()->toPlainText().endsWith(closed))
            event_line = closed;
        QVERIFY(driver.output_view()->toPlainText().endsWith(event_line));
        if (with_echo)
            QVERIFY(driver.output_view()->toPlainText().contains(u"printf\n"_s));

        const QStringList logs = log_files(driver);
        QCOMPARE(logs.size(), 1);
        QVERIFY2(QFileInfo(logs[0]).fileName().contains(
                     QRegularExpression(u"^velqor_debug_\\d\\d[A-Z]{3}\\d{4}_\\d{6}\\.log$"_s)),
                 qPrintable(logs[0]));
        const QString saved = storage.root() + u"/saved.txt"_s;
        modals.on_file_dialog = [&](QFileDialog* dialog) { choose_file(dialog, saved); };
        driver.click_save();
        const QByteArray log = read_file(logs[0]);
        QVERIFY(log.size() > 1000);
        if (stamps) // the long line is one line with one stamp
            QVERIFY(QRegularExpression(u"^\\d\\d:\\d\\d:\\d\\d\\.\\d{3} 00000000 "_s)
                        .match(QString::fromUtf8(log.left(40)))
                        .hasMatch() &&
                    log.count('\n') < 10);
        // (With stamps, the event line's own stamp comes after the line break.)
        QVERIFY(log.endsWith(velqor::platform_text(stamps ? event_line.mid(1) : event_line)));
        QVERIFY(log == read_file(saved)); // not QCOMPARE: megabytes in a failure message
        QVERIFY(driver.checked(u"log_sessions_action"_s));
    }

    // Whatever a chunk holds, the log gets what the pane's plain text gains from it.
    void shown_text_is_what_the_pane_gains_data() {
        QTest::addColumn<QStringList>("chunks");
        QTest::newRow("colours and CR LF")
            << QStringList{u"\x1b[32mOK\x1b[0m\r\nnext\r\n"_s, u"\x1b[1;31mnot a colour\n"_s};
        QTest::newRow("lone CR and CR LF split by a sequence")
            << QStringList{u"a\rb\r\x1b[0m\nc"_s, u"\r"_s, u"\nd"_s};
        QTest::newRow("separators and no-break space")
            << QStringList{u"x\u2028y\u2029z\u00a0w\ufdd0v\ufdd1u"_s};
        QTest::newRow("sequences only and empty") << QStringList{u"\x1b[31m\x1b[0m"_s, u""_s};
        QTest::newRow("other text kept") << QStringList{u"tab\there \x1b[2J\u00e9\U0001F600"_s};
    }

    void shown_text_is_what_the_pane_gains() {
        QFETCH(QStringList, chunks);
        PrivateStorage storage;
        Window w;
        WindowDriver driver(w);
        QString shown;
        for (const QString& chunk : chunks) {
            driver.window().on_output_received(chunk);
            shown += velqor::OutputView::shown_text(chunk);
        }
        QCOMPARE(shown, driver.output_view()->toPlainText());
    }

    // A log that can't be started or written: one warning in the status bar, the option turns
    // itself off, the pane and the connection go on.
    void failing_log_target_data() {
        QTest::addColumn<bool>("logs_folder_blocked");
        QTest::addColumn<QString>("warning_start");
        QTest::newRow("logs folder can't be made") << true << u"Session log not started: "_s;
#ifdef Q_OS_UNIX // a full disk is imitated with a file size limit, which only Unix has
        QTest::newRow("write fails part way") << false << u"Session log stopped: "_s;
#endif
    }

    void failing_log_target() {
        QFETCH(bool, logs_folder_blocked);
        QFETCH(QString, warning_start);
        DeviceSim sim(
            {u"--mode"_s, u"flood"_s, u"--bytes"_s, u"900000"_s, u"--close-after-flood"_s});
        QVERIFY(sim.started());
        PrivateStorage storage;
        ModalWatcher modals;
        Window w;
        WindowDriver driver(w);
        driver.set_checked(u"log_sessions_action"_s, true);
        if (logs_folder_blocked) {
            QFile in_the_way(driver.window().logs_path());
            QVERIFY(in_the_way.open(QIODevice::WriteOnly));
        }
        w.show();
        QVERIFY(!driver.log_warning()->isVisible());
        {
#ifdef Q_OS_UNIX
            const FileSizeLimit limit(logs_folder_blocked ? RLIM_INFINITY : 100000);
#endif
            QVERIFY(run_session(driver, sim.port()));
        }
        // The warning stays beside the connection's own messages, which went on.
        const QString warning = driver.log_warning()->toolTip();
        QVERIFY(driver.log_warning()->isVisible());
        QVERIFY(driver.log_warning()->text().startsWith(warning_start));
        QVERIFY(driver.status_bar()->geometry().contains(
            driver.log_warning()->mapTo(&w, driver.log_warning()->rect().center())));
        QCOMPARE_LE(driver.log_warning()->width(),
                    driver.status_bar()->width() / 2); // room for messages
        QVERIFY2(warning.startsWith(warning_start), qPrintable(warning));
        QVERIFY2(warning.contains(driver.window().logs_path()), qPrintable(warning));
        QVERIFY2(!warning.contains(u"Unknown error"_s), qPrintable(warning));
        QCOMPARE(driver.status(), u"Disconnected"_s);
        // However late the failure's record comes, it leaves the connection's message.
        emit driver.window().warning_logged(warning); // as the diagnostic log does
        QCoreApplication::processEvents();
        QCOMPARE(driver.status(), u"Disconnected"_s);
        QVERIFY(!driver.checked(u"log_sessions_action"_s));
        QVERIFY(modals.boxes.isEmpty());
        // The pane got the whole flood and the end of the connection.
        QVERIFY(driver.output_view()->toPlainText().endsWith(
            u"[Connection closed by remote host]\n"_s));
        QVERIFY(driver.output_view()->document()->blockCount() > 9000);
        if (!logs_folder_blocked) {
            const QStringList logs = log_files(driver);
            QCOMPARE(logs.size(), 1);
            QCOMPARE_LE(QFileInfo(logs[0]).size(), 100000);
        }
        // Turning logging on again clears the warning.
        driver.trigger(u"log_sessions_action"_s);
        QVERIFY(!driver.log_warning()->isVisible());
    }

    // Off: the settings file keeps its one-member bytes; on: the member follows the address.
    void choice_is_remembered_in_the_settings_file() {
        PrivateStorage storage;
        const QString file = storage.storage_folder() + u"/Velqor_Debug.json"_s;
        {
            Window w;
            WindowDriver driver(w);
            QVERIFY(!driver.checked(u"log_sessions_action"_s));
            driver.type_address(u"10.0.0.7"_s);
            driver.close();
        }
        QCOMPARE(read_file(file), QByteArray(R"({"last_ip": "10.0.0.7"})"));
        {
            Window w;
            WindowDriver driver(w);
            driver.trigger(u"log_sessions_action"_s);
            driver.close();
        }
        QCOMPARE(read_file(file), QByteArray(R"({"last_ip": "10.0.0.7", "log_sessions": true})"));
        {
            Window w;
            WindowDriver driver(w);
            QVERIFY(driver.checked(u"log_sessions_action"_s));
            QCOMPARE(driver.address(), u"10.0.0.7"_s);
            driver.trigger(u"log_sessions_action"_s);
            driver.close();
        }
        QCOMPARE(read_file(file), QByteArray(R"({"last_ip": "10.0.0.7"})"));
    }

    // Logging off: a connection writes no log and makes no logs folder.
    void off_writes_nothing() {
        DeviceSim sim({u"--mode"_s, u"close-after"_s});
        QVERIFY(sim.started());
        PrivateStorage storage;
        ModalWatcher modals;
        Window w;
        WindowDriver driver(w);
        QVERIFY(run_session(driver, sim.port()));
        QVERIFY(!driver.output_view()->toPlainText().isEmpty());
        QVERIFY(!QFileInfo::exists(driver.window().logs_path()));
    }

    // Connections that showed no text leave no empty log behind, and the next one still logs.
    void connection_without_text_leaves_no_log() {
        quint16 refused_port;
        {
            DeviceSim free_port;
            QVERIFY(free_port.started());
            refused_port = free_port.port();
        }
        PrivateStorage storage;
        ModalWatcher modals;
        Window w;
        WindowDriver driver(w);
        driver.set_checked(u"log_sessions_action"_s, true);
        QVERIFY(run_session(driver, refused_port));
        QVERIFY(modals.wait_boxes(1));
        QVERIFY(run_session(driver, refused_port));
        QVERIFY(modals.wait_boxes(2));
        QCOMPARE(modals.boxes[0].title, u"Connection Failed"_s);
        QVERIFY(driver.output_view()->toPlainText().isEmpty());
        QCOMPARE(log_files(driver), QStringList());
        QVERIFY(driver.checked(u"log_sessions_action"_s));

        DeviceSim sim({u"--mode"_s, u"close-after"_s});
        QVERIFY(sim.started());
        QVERIFY(run_session(driver, sim.port()));
        const QStringList logs = log_files(driver);
        QCOMPARE(logs.size(), 1);
        QCOMPARE(read_file(logs[0]), velqor::platform_text(driver.output_view()->toPlainText()));
    }

    // Turned on during a connection, the log starts with what the pane already holds.
    void turned_on_while_connected() {
        DeviceSim sim({u"--interval-ms"_s, u"50"_s});
        QVERIFY(sim.started());
        PrivateStorage storage;
        ModalWatcher modals;
        Window w;
        WindowDriver driver(w);
        driver.connect_to(sim.port());
        QVERIFY(wait_until([&] { return driver.output_view()->document()->blockCount() > 3; }));
        driver.trigger(u"log_sessions_action"_s);
        QVERIFY(wait_until([&] { return driver.output_view()->document()->blockCount() > 8; }));
        driver.click_disconnect();
        QVERIFY(wait_until([&] { return driver.enabled("connect_button"); }));
        const QStringList logs = log_files(driver);
        QCOMPARE(logs.size(), 1);
        QCOMPARE(read_file(logs[0]), velqor::platform_text(driver.output_view()->toPlainText()));
    }

    // The logs folder deleted during a connection: writing on would go into a file nobody can
    // reach, without any error, so the log stops with the one warning; the connection goes on.
    void logs_folder_removed_while_connected() {
#ifdef Q_OS_WIN
        QSKIP("Windows doesn't let a folder be removed while a file in it is open");
#endif
        DeviceSim sim({u"--interval-ms"_s, u"50"_s});
        QVERIFY(sim.started());
        PrivateStorage storage;
        ModalWatcher modals;
        Window w;
        WindowDriver driver(w);
        w.show();
        driver.set_checked(u"log_sessions_action"_s, true);
        driver.connect_to(sim.port());
        QVERIFY(wait_until([&] { return driver.output_view()->document()->blockCount() > 3; }));
        QVERIFY(QDir(driver.window().logs_path()).removeRecursively());
        const int blocks = driver.output_view()->document()->blockCount();
        QVERIFY(wait_until(
            [&] { return driver.output_view()->document()->blockCount() > blocks + 3; }));
        QVERIFY(driver.log_warning()->isVisible());
        const QString warning = driver.log_warning()->toolTip();
        QVERIFY2(warning.startsWith(u"Session log stopped: "_s), qPrintable(warning));
        QVERIFY(!driver.checked(u"log_sessions_action"_s));
        // Still connected: the worker runs on.
        QVERIFY(driver.window().telnet_thread && driver.window().telnet_thread->isRunning());
        driver.click_disconnect();
        QVERIFY(wait_until([&] { return driver.enabled("connect_button"); }));
        QVERIFY(modals.boxes.isEmpty());
    }

    // The window closed in the middle of a flood: the log holds everything the pane showed.
    void window_closed_while_connected() {
        DeviceSim sim({u"--mode"_s, u"flood"_s, u"--bytes"_s, u"20000000"_s});
        QVERIFY(sim.started());
        PrivateStorage storage;
        ModalWatcher modals;
        Window w;
        WindowDriver driver(w);
        w.show();
        driver.set_checked(u"log_sessions_action"_s, true);
        driver.connect_to(sim.port());
        QVERIFY(wait_until([&] { return driver.output_view()->document()->blockCount() > 2000; }));
        driver.close();
        QVERIFY(!driver.window().telnet_thread->isRunning()); // the worker stopped with it
        const QStringList logs = log_files(driver);
        QCOMPARE(logs.size(), 1);
        const QString pane = driver.output_view()->toPlainText();
        QVERIFY(pane.size() > 100000);
        QVERIFY(read_file(logs[0]) == velqor::platform_text(pane)); // megabytes: no QCOMPARE
    }

    void open_logs_folder_opens_it() {
        PrivateStorage storage;
        DesktopSpy desktop;
        QDesktopServices::setUrlHandler(u"file"_s, &desktop, "open");
        Window w;
        WindowDriver driver(w);
        QCOMPARE(driver.window().logs_path(),
                 QDir::toNativeSeparators(storage.storage_folder() + u"/logs"_s));
        driver.trigger(u"open_logs_folder_action"_s);
        QDesktopServices::unsetUrlHandler(u"file"_s);
        QCOMPARE(desktop.opened, QList<QUrl>{QUrl::fromLocalFile(driver.window().logs_path())});
        QVERIFY(QFileInfo(driver.window().logs_path()).isDir());
    }
};

QTEST_MAIN(TestSessionLog)
#include "test_session_log.moc"
