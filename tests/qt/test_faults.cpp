// Faults met through the real window (or the worker, where the window adds nothing): names that
// do not resolve, an attempt that times out, floods the pane must not show, a long line, a
// device that stops reading, unusable settings files; and input from the user, the device or
// the file system that must stay plain text and never be rendered.
#include "support.h"
#include "test_platform.h"
#include "window/velqor_debug_window.h"
#include "window_driver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QUrl>

#ifdef Q_OS_LINUX
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;
using Window = VelqorDebugLoggingToolWindow;

namespace {

const QString settings_name = u"Velqor_Debug.json"_s;

// Sends `command` until the worker's writes wait for a device that stopped reading: three calls
// in a row that find the write still pending (one alone may be a busy machine's delay). The
// number of calls, or 10000 if every write went through.
int send_until_blocked(TelnetThread& worker, const QString& command, qint64* longest_ms) {
    QElapsedTimer clock;
    int calls = 0;
    for (int refused = 0; refused < 3 && calls < 10000; ++calls) {
        clock.start();
        refused = worker.send_command(command) ? 0 : refused + 1;
        *longest_ms = std::max(*longest_ms, clock.elapsed());
    }
    return calls;
}

// How a time-out shows in an error's text: Windows' text for it varies with the language (and
// Wine has none), so there the error's number is looked for.
#ifdef Q_OS_WIN
const QString timed_out = u"Windows error 10060"_s;
#else
const QString timed_out = u"timed out"_s;
#endif

struct Fixture {
    PrivateStorage storage;
    ModalWatcher modals;
    QStringList statuses; // every status bar message, in order
    std::unique_ptr<Window> window;
    std::unique_ptr<WindowDriver> driver;

    Window& open_window() {
        driver.reset();
        window = std::make_unique<Window>();
        driver = std::make_unique<WindowDriver>(*window);
        QObject::connect(driver->status_bar(), &QStatusBar::messageChanged, driver->status_bar(),
                         [this](const QString& text) { statuses << text; });
        window->show();
        return *window;
    }
    bool wait_idle(int timeout_ms = 20000) const {
        return wait_until([&] { return controls_text(*driver) == idle_controls; }, timeout_ms);
    }
    bool wait_connected() const {
        return wait_until([&] { return driver->status().startsWith(u"Connected to"_s); });
    }
    QString settings_path() const { return storage.storage_folder() + u'/' + settings_name; }
};

#ifdef Q_OS_LINUX
// tcp_info as Linux fills it since 4.1, up to the byte counts; the C library's declaration
// stops before them.
struct KernelTcpInfo {
    tcp_info known;
    std::uint64_t pacing_rate;
    std::uint64_t max_pacing_rate;
    std::uint64_t bytes_acked;
    std::uint64_t bytes_received;
};
static_assert(sizeof(tcp_info) % 8 == 0, "the kernel's next field is 8-byte aligned");

// Bytes this process has received so far on its TCP connection to loopback port `port`, or
// -1 while there is none. The worker's socket is found among this process's descriptors.
qint64 bytes_received_from(quint16 port) {
    const QStringList fds =
        QDir(u"/proc/self/fd"_s).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : fds) {
        const int fd = name.toInt();
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
            peer.sin_family != AF_INET || ntohs(peer.sin_port) != port)
            continue;
        KernelTcpInfo info{};
        socklen_t size = sizeof info;
        if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 && size == sizeof info)
            return static_cast<qint64>(info.bytes_received);
    }
    return -1;
}
#endif

// Most the resident memory may grow while the window takes in a flood it must not keep.
constexpr qint64 memory_allowance_kib = 8 * 1024;

// Whether every character of the pane is plain coloured text: no anchor, image, bold, italic
// or underline, and no object replacement character.
bool pane_is_plain_text(const WindowDriver& driver) {
    for (QTextBlock block = driver.output_view()->document()->begin(); block.isValid();
         block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.isAnchor() || format.isImageFormat() ||
                format.fontWeight() > QFont::Normal || format.fontItalic() ||
                format.fontUnderline() ||
                it.fragment().text().contains(QChar::ObjectReplacementCharacter))
                return false;
        }
    }
    return true;
}

} // namespace

// Resident memory growth since `before`. AddressSanitizer holds freed memory back (its
// quarantine), so under it resident memory says nothing about what the program keeps: 0.
qint64 resident_growth_kib(qint64 before) {
#if defined(__SANITIZE_ADDRESS__)
    Q_UNUSED(before);
    return 0;
#else
    return resident_kib() - before;
#endif
}

class TestFaults : public QObject {
    Q_OBJECT

private slots:
    // ---- connection faults ----

    // A name that does not resolve fails as the resolver says; punctuation that no host name
    // has is refused before any attempt (nothing reaches the resolver or the settings file).
    void address_that_does_not_resolve_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("refused"); // as no address, before connecting
        QTest::newRow("reserved name") << u"no-such-host.invalid"_s << false;
        QTest::newRow("semicolon and blank") << u"127.0.0.1; name"_s << true;
        QTest::newRow("dollar and parentheses") << u"$(name)"_s << true;
        QTest::newRow("backquotes") << u"`name`"_s << true;
        QTest::newRow("quotes, bar, hash, backslash") << u"x\" | name # \\"_s << true;
    }

    void address_that_does_not_resolve() {
        QFETCH(QString, address);
        QFETCH(bool, refused);
        Fixture f;
        f.open_window();
        WindowDriver& driver = *f.driver;
        f.driver->connect_to(60077, address);
        QVERIFY(f.modals.wait_boxes(1, 25000));
        QVERIFY(f.wait_idle());
        QTest::qWait(50);
        QCOMPARE(f.modals.boxes.size(), 1);
        const QString text = f.modals.boxes[0].text;
        QVERIFY(driver.output_view()->toPlainText().isEmpty());
        if (refused) {
            QCOMPARE(f.modals.boxes[0].title, u"Input Error"_s);
            QCOMPARE(text, u"\"%1\" is not an IP address or a host name: a host name has letters, "
                           u"digits and '-' between single dots."_s.arg(address));
            QCOMPARE(f.statuses, QStringList());
            QVERIFY(!QFile::exists(f.settings_path()));
            return;
        }
        QCOMPARE(f.modals.boxes[0].title, u"Connection Failed"_s);
        QVERIFY2(text.startsWith(u"Connection error: "_s) && text.size() > 18, qPrintable(text));
        QCOMPARE(f.statuses, QStringList({u"Connecting to %1:60077..."_s.arg(address), text,
                                          u"Disconnected"_s}));

        QFile file(f.settings_path());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QJsonParseError error{};
        const QJsonDocument settings = QJsonDocument::fromJson(file.readAll(), &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(settings.object().value(u"last_ip"_s).toString(), address);
    }

    // One real attempt with the window's own time-out, against a port that never answers.
    void attempt_times_out() {
        StalledListener stalled;
        if (!stalled.ready())
            QSKIP("this kernel accepted every connection; cannot stall a connect here");
        Fixture f;
        f.open_window();
        // The time-out the window gives a Connect (no control shows it).
        QCOMPARE(f.driver->window().connect_timeout, std::chrono::milliseconds(10000));
        f.driver->connect_to(stalled.port());
        QVERIFY(f.modals.wait_boxes(1, 25000));
        QCOMPARE(f.modals.boxes[0].title, u"Connection Failed"_s);
        QVERIFY2(f.modals.boxes[0].text.startsWith(u"Connection error: "_s) &&
                     f.modals.boxes[0].text.contains(timed_out),
                 qPrintable(f.modals.boxes[0].text));
        QVERIFY(f.wait_idle());
        QCOMPARE(f.driver->status(), u"Disconnected"_s);
    }

    // ---- what the device sends ----

    // An option negotiation that never ends: nothing of it is shown or kept, and Disconnect
    // still answers at once.
    void endless_subnegotiation() {
#ifndef Q_OS_LINUX
        QSKIP("how much the connection has received is read from Linux's TCP_INFO");
#else
        DeviceSim sim({u"--mode"_s, u"endless-sb"_s, u"--bytes"_s, u"100000000"_s});
        QVERIFY(sim.started());
        Fixture f;
        f.open_window();
        const qint64 memory_before = resident_kib();
        QVERIFY(memory_before > 0);
        f.driver->connect_to(sim.port());
        // Well past the memory allowance, so keeping the content would show.
        const qint64 enough = 2 * memory_allowance_kib * 1024;
        QVERIFY(wait_until([&] { return bytes_received_from(sim.port()) >= enough; }, 120000));
        QCOMPARE_LE(resident_growth_kib(memory_before), memory_allowance_kib);
        QVERIFY(f.driver->output_view()->toPlainText().isEmpty());
        f.driver->click_disconnect();
        QVERIFY(f.driver->window().telnet_thread->isFinished()); // the worker has ended
        QVERIFY(f.wait_idle());
        QVERIFY(f.modals.boxes.isEmpty());
#endif
    }

    void invalid_utf8_flood_leaves_only_the_text_after_it() {
        DeviceSim sim({u"--mode"_s, u"invalid-utf8"_s, u"--bytes"_s, u"100000000"_s});
        QVERIFY(sim.started());
        Fixture f;
        f.open_window();
        const qint64 memory_before = resident_kib();
        QVERIFY(memory_before > 0);
        f.driver->connect_to(sim.port());
        QVERIFY(wait_until(
            [&] { return f.driver->output_view()->toPlainText().contains(u"END"_s); }, 120000));
        QCOMPARE(visible_lines(f.driver->output_view()->toPlainText()), QStringList{u"END"_s});
        QCOMPARE_LE(resident_growth_kib(memory_before), memory_allowance_kib);
        f.driver->click_disconnect();
        QVERIFY(f.wait_idle());
    }

    // A megabyte-long line without a break, over many reads (of at most 64 KB), shows as one
    // line, in seconds: wrapping it must not take time in the square of its length.
    void long_line_arrives_whole() {
        // Each read lays the growing paragraph out again; under Wine that is slow enough that
        // a quarter of the line shows the same thing in time.
        const int line_bytes = test_platform::running_under_wine() ? 256 * 1024 : 1024 * 1024;
        DeviceSim sim({u"--mode"_s, u"flood"_s, u"--bytes"_s, QString::number(line_bytes),
                       u"--line-bytes"_s, QString::number(line_bytes)});
        QVERIFY(sim.started());
        // The simulator's line 0: counter and labels in colour, then letters up to the size.
        QString line =
            u"\x1b[90m00000000\x1b[0m \x1b[32mINFO\x1b[0m \x1b[36mvid0\x1b[0m frame ok "_s;
        for (int k = 0; line.size() + 2 < line_bytes; ++k)
            line += QChar(u'a' + k % 26);
        const QStringList expected = visible_lines(line + u"\r\n"_s);
        Fixture f;
        f.open_window();
        f.driver->connect_to(sim.port());
        QVERIFY(wait_until(
            [&] { return f.driver->pane()->plain_text().size() > expected[0].size(); }, 120000));
        QCOMPARE(visible_lines(f.driver->pane()->plain_text()), expected);
        f.driver->click_disconnect();
        QVERIFY(f.wait_idle());
    }

    void device_output_stays_plain_text_data() {
        QTest::addColumn<QString>("received");
        QTest::addColumn<QString>("shown");
        QTest::newRow("markup") << u"<b>bold</b><img src=x><a href=\"http://x\">link</a>"_s
                                << u"<b>bold</b><img src=x><a href=\"http://x\">link</a>"_s;
        QTest::newRow("entities") << u"&amp; &lt;i&gt; &#65;"_s << u"&amp; &lt;i&gt; &#65;"_s;
        QTest::newRow("window title sequence")
            << u"\x1b]0;title\x07 after"_s << u"\x1b]0;title\x07 after"_s;
        QTest::newRow("clear screen and home") << u"\x1b[2J\x1b[H"_s << u"\x1b[2J\x1b[H"_s;
        QTest::newRow("bold and underline sequences") // removed, but change nothing
            << u"\x1b[1mA\x1b[4mB\x1b[1;31mC"_s << u"AB\x1b[1;31mC"_s;
        QTest::newRow("markup in colour")
            << u"\x1b[31m<i>red</i>\x1b[0m<u>x</u>"_s << u"<i>red</i><u>x</u>"_s;
    }

    // Only colour sequences are interpreted; everything else shows as the characters it is.
    void device_output_stays_plain_text() {
        QFETCH(QString, received);
        QFETCH(QString, shown);
        Fixture f;
        Window& w = f.open_window();
        WindowDriver& driver = *f.driver;
        const QString title = w.windowTitle();
        driver.window().on_output_received(received);
        QCOMPARE(driver.output_view()->toPlainText(), shown);
        QVERIFY(pane_is_plain_text(driver));
        QCOMPARE(w.windowTitle(), title);
    }

    // The same through the connection: the simulator repeats an unknown command in its answer.
    void device_answer_with_markup_stays_plain_text() {
        DeviceSim sim({u"--mode"_s, u"normal"_s, u"--interval-ms"_s, u"3600000"_s});
        QVERIFY(sim.started());
        Fixture f;
        f.open_window();
        WindowDriver& driver = *f.driver;
        f.driver->connect_to(sim.port());
        QVERIFY(f.wait_connected());
        const QString command = u"<b>x</b><img src=y> \x1b]0;t\x07 \x1b[2J &lt;"_s;
        // Sent by the worker itself: the command line is not the way for control characters.
        QVERIFY(driver.window().telnet_thread->send_command(command));
        const QString answer = u"unknown command: "_s + command;
        QVERIFY(wait_until([&] { return driver.output_view()->toPlainText().contains(answer); }));
        QVERIFY(pane_is_plain_text(driver));
        f.driver->click_disconnect();
        QVERIFY(f.wait_idle());
    }

    // A device that stops reading: the window never waits long for a command (far less than
    // the write time-out), and once a write times out the connection ends as a failure rather
    // than stay open with half a line on the wire.
    void send_to_a_device_that_stopped_reading() {
        DeviceSim sim({u"--mode"_s, u"no-read"_s});
        QVERIFY(sim.started());
        LogCapture capture;
        WorkerLog log;
        auto worker = start_worker(sim.port(), log); // the window's 10 s time-out
        QVERIFY(wait_until([&] { return log.statuses.size() == 2; }));
        // Commands are offered until the connection ends: a refused command stays queued, so
        // the writes go on until one waits for the device beyond the time-out, however slow the
        // machine (three refusals in a row may be a busy machine's, not a full connection).
        const QString command(4000, u'x');
        qint64 longest_ms = 0;
        int calls = 0;
        int refused = 0;
        QElapsedTimer clock;
        QElapsedTimer offering;
        offering.start();
        while (!worker->isFinished() && offering.elapsed() < 90000) {
            clock.start();
            refused += worker->send_command(command) ? 0 : 1;
            longest_ms = std::max(longest_ms, clock.elapsed());
            ++calls;
            if (calls % 16 == 0)
                QTest::qWait(1); // the echoes reach the log meanwhile
        }
        // The write that ran into the time-out ended the connection.
        QVERIFY2(worker->isFinished(),
                 qPrintable(
                     u"still connected after %1 commands (%2 refused)"_s.arg(calls).arg(refused)));
        QVERIFY2(longest_ms < 3000, qPrintable(u"send_command waited %1 ms"_s.arg(longest_ms)));
        QTest::qWait(50);
        const QString failure = u"\n[Error sending command: "_s;
        const qsizetype at = log.output.indexOf(failure);
        QVERIFY2(at >= 0, qPrintable(log.output.right(200)));
        const QString tail = log.output.mid(at);
        QVERIFY2(tail.count(timed_out) == 2 && tail.endsWith(u"]\n"_s), qPrintable(tail));
        QVERIFY2(tail.contains(u"]\n\n[Connection error: "_s), qPrintable(tail));
        QVERIFY(log.output.left(at).remove(command + u'\n').isEmpty()); // echoes only before it
        const QStringList errors = capture.messages("ERROR");
        QVERIFY2(errors.size() == 2 && errors[0].startsWith(u"Failed to send command: "_s),
                 qPrintable(errors.join(u'|')));
        QCOMPARE(log.statuses.last(), u"0:Disconnected"_s);
    }

    // Disconnect, or closing the window, while a write waits for a device that stopped reading:
    // the worker ends within 200 ms (on Windows a stop used to hang for good on such a write).
    void stop_while_a_write_waits_for_the_device() {
        DeviceSim sim({u"--mode"_s, u"no-read"_s});
        QVERIFY(sim.started());
        WorkerLog log;
        auto worker = start_worker(sim.port(), log, std::chrono::seconds(60));
        QVERIFY(wait_until([&] { return log.statuses.size() == 2; }));
        qint64 longest_ms = 0;
        QVERIFY2(send_until_blocked(*worker, QString(4000, u'x'), &longest_ms) < 10000,
                 "every write went through");
        QTest::qWait(300); // the write is well under way and still waiting
        QVERIFY(!worker->isFinished());
        QElapsedTimer clock;
        clock.start();
        worker->disconnect();
        const bool ended = worker->wait(QDeadlineTimer(10000));
        const qint64 took_ms = clock.elapsed();
        if (!ended) // a worker that can't end can't be destroyed either: stop here, not hang
            qFatal("the worker never ended after disconnect() under a waiting write");
        QVERIFY2(took_ms < 200, qPrintable(u"the stop took %1 ms"_s.arg(took_ms)));
        QTest::qWait(50);
        QVERIFY2(!log.output.contains(u"[Error sending command"_s), // the stop is no failure
                 qPrintable(log.output.right(200)));
    }

    // ---- the storage folder and the settings file ----

    void unusable_settings_file_data() {
        QTest::addColumn<bool>("folder"); // a folder in the file's place, else a 50 MB file
        QTest::addColumn<QString>("reason");
        QTest::newRow("50 MB file") << false << u"settings file too large (52428800 bytes)"_s;
        QTest::newRow("folder in its place") << true << u"is a directory"_s;
    }

    // Start-up goes on with an empty address field and one warning.
    void unusable_settings_file() {
        QFETCH(bool, folder);
        QFETCH(QString, reason);
        Fixture f;
        QVERIFY(QDir().mkpath(f.storage.storage_folder()));
        if (folder) {
            QVERIFY(QDir().mkpath(f.settings_path()));
        } else {
            QFile file(f.settings_path());
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.resize(50 * 1024 * 1024));
        }
        LogCapture capture;
        f.open_window();
        WindowDriver& driver = *f.driver;
        QVERIFY(driver.address().isEmpty());
        QCOMPARE(controls_text(driver), idle_controls);
        const QStringList warnings = capture.messages("WARNING");
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings[0].startsWith(u"Failed to load settings: "_s) &&
                     warnings[0].contains(reason),
                 qPrintable(warnings[0]));
        QTest::qWait(50);
        QVERIFY(f.modals.boxes.isEmpty());
    }

    // The settings cannot be written (as root, permissions would not stop it, so a folder
    // takes the file's place): Connect logs it and goes on.
    void settings_that_cannot_be_saved_do_not_stop_connect() {
        DeviceSim sim({u"--mode"_s, u"silence"_s});
        QVERIFY(sim.started());
        Fixture f;
        QVERIFY(QDir().mkpath(f.settings_path()));
        LogCapture capture;
        f.open_window();
        f.driver->connect_to(sim.port());
        QVERIFY(f.wait_connected());
        const QStringList warnings = capture.messages("WARNING");
        QCOMPARE(warnings.size(), 2); // the load at start-up, then the save
        QVERIFY2(warnings[1].startsWith(u"Failed to save settings: cannot write "_s),
                 qPrintable(warnings[1]));
        QVERIFY(QFileInfo(f.settings_path()).isDir());
        f.driver->click_disconnect();
        QVERIFY(f.wait_idle());
        QVERIFY(f.modals.boxes.isEmpty());
    }

    // Markup characters in the storage path neither break the folder link's text nor its
    // target.
    void folder_link_with_markup_characters_in_the_path() {
        Fixture f;
#ifdef Q_OS_WIN
        const QString root = f.storage.root() + u"/a&b 'x' ;=+"_s; // Windows forbids < > "
#else
        const QString root = f.storage.root() + u"/a&b <i>\"q\" 'x'"_s;
#endif
        QVERIFY(QDir().mkpath(root));
        qputenv("LOCALAPPDATA", QFile::encodeName(root)); // the fixture restores it
        f.open_window();
        WindowDriver& driver = *f.driver;
        // The storage folder as the window took it from the environment.
        QCOMPARE(driver.window().storage_path, QDir::toNativeSeparators(root + u"/Velqor Debug"_s));

        QTextDocument rendered;
        rendered.setHtml(driver.label("open_folder_label")->text());
        QCOMPARE(rendered.toPlainText(), u"Open save folder"_s);
        QTextCursor cursor(&rendered);
        cursor.setPosition(1);
        const QString href = cursor.charFormat().anchorHref();
        QCOMPARE(QDir::toNativeSeparators(QUrl(href).toLocalFile()), driver.window().storage_path);
        QVERIFY(f.modals.boxes.isEmpty());
    }
};

QTEST_MAIN(TestFaults)
#include "test_faults.moc"
