// File ▸ Reconnect Automatically: a session that outlives the device's restarts, closes,
// resets and refusals, and notices a link that went dead without a word (TCP keep-alive),
// through the real window against the device simulator.
#include "support.h"
#include "window/velqor_debug_window.h"
#include "window_driver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTest>

#include <memory>
#include <optional>

#ifdef Q_OS_LINUX
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;
using Window = VelqorDebugLoggingToolWindow;

namespace {

const QString busy_controls = u"-E- Eu(Enable Debug) Eu(Enable Video Debug) EEE"_s;
// Connect disabled, Disconnect enabled, the address read-only, the command buttons disabled.
const QString waiting_controls = u"-E- -u(Enable Debug) -u(Enable Video Debug) ---"_s;

struct Fixture {
    PrivateStorage storage;
    ModalWatcher modals;
    QStringList statuses; // every status bar message, in order
    std::unique_ptr<Window> window;
    std::unique_ptr<WindowDriver> driver;

    Window& open_window(bool reconnect = true) {
        driver.reset();
        window = std::make_unique<Window>();
        driver = std::make_unique<WindowDriver>(*window);
        QObject::connect(driver->status_bar(), &QStatusBar::messageChanged, driver->status_bar(),
                         [this](const QString& text) { statuses << text; });
        driver->set_checked(u"reconnect_action"_s, reconnect);
        window->show();
        return *window;
    }
    void connect_to(quint16 port, const QString& host = u"127.0.0.1"_s) {
        driver->connect_to(port, host);
    }
    QString pane() const { return driver->output_view()->toPlainText(); }
    bool wait_pane_count(const QString& needle, int count, int timeout_ms = 20000) const {
        return wait_until([&] { return pane().count(needle) >= count; }, timeout_ms);
    }
    bool wait_idle(int timeout_ms = 20000) const {
        return wait_until([&] { return controls_text(*driver) == idle_controls; }, timeout_ms);
    }
    QStringList statuses_starting(const QString& prefix) const {
        QStringList found;
        for (const QString& status : statuses) {
            if (status.startsWith(prefix))
                found << status;
        }
        return found;
    }
};

// A port on loopback that nobody listens on (taken from a simulator that then ends).
quint16 free_port() {
    DeviceSim sim;
    return sim.port();
}

} // namespace

class TestReconnect : public QObject {
    Q_OBJECT

private slots:
    void device_ends_the_connection_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("line");
        QTest::newRow("device closes")
            << u"close-after"_s << u"[Connection closed by remote host]"_s;
        QTest::newRow("device resets") << u"reset-after"_s << u"[Connection reset by peer]"_s;
    }

    // Each time the device ends the connection, the pane says so, the status bar counts down to
    // the next attempt, and the session goes on in the same pane with a reconnect line; no box.
    void device_ends_the_connection() {
        QFETCH(QString, mode);
        QFETCH(QString, line);
        DeviceSim sim({u"--mode"_s, mode, u"--bytes"_s, u"22"_s}); // "line 000000\r\nline 0000"
        QVERIFY(sim.started());
        Fixture f;
        f.open_window();
        WindowDriver& driver = *f.driver;
        f.connect_to(sim.port());
        QVERIFY(f.wait_pane_count(u"[Reconnected at "_s, 2));
        QVERIFY(wait_until([&] { return f.pane().count(u"line 000000\n"_s) >= 3; }));
        QVERIFY(driver.window().telnet_thread->isRunning()); // one worker went on throughout
        QVERIFY(f.modals.boxes.isEmpty());

        // Before each reconnect line, the end of the connection before it; the data of every
        // connection is kept.
        const QString text = f.pane();
        QVERIFY2(text.count(line) >= 2, qPrintable(text));
        static const QRegularExpression reconnected(
            u"\\n\\[Reconnected at \\d\\d:\\d\\d:\\d\\d\\]\\n"_s);
        QCOMPARE(text.count(reconnected), text.count(u"[Reconnected at "_s));
        QVERIFY2(text.indexOf(line) < text.indexOf(u"[Reconnected at "_s), qPrintable(text));

        // The first wait is a second long, and tells what ended the connection.
        const QString target = u"127.0.0.1:%1"_s.arg(sim.port());
        const QStringList waits = f.statuses_starting(u"Reconnecting to "_s);
        QVERIFY(!waits.isEmpty());
        QCOMPARE(waits[0], u"Reconnecting to %1 in 1 s (attempt 1): %2"_s.arg(
                               target, line.mid(1).chopped(1)));
        QVERIFY(!f.statuses.contains(u"Disconnected"_s));

        driver.click_disconnect();
        QVERIFY(f.wait_idle());
        QCOMPARE(f.statuses.last(), u"Disconnected"_s);
        QVERIFY(f.modals.boxes.isEmpty());
    }

    // A device that takes each connection and ends it at once (its one session taken by
    // another client): such a short connection counts as a failed attempt, so the waits grow
    // as for refusals rather than a reconnect (and the toggles' commands) every second.
    void device_that_closes_at_once_waits_longer() {
        DeviceSim sim({u"--mode"_s, u"close-after"_s, u"--bytes"_s, u"0"_s});
        QVERIFY(sim.started());
        Fixture f;
        f.open_window();
        WindowDriver& driver = *f.driver;
        f.connect_to(sim.port());
        const QString second =
            u"Reconnecting to 127.0.0.1:%1 in 2 s (attempt 2): "_s.arg(sim.port());
        QVERIFY2(wait_until([&] { return !f.statuses_starting(second).isEmpty(); }, 10000),
                 qPrintable(f.statuses.join(u'\n')));
        QVERIFY(f.pane().contains(u"[Reconnected at "_s)); // it did connect in between
        driver.click_disconnect();
        QVERIFY(f.wait_idle());
    }

    // Attempts that are refused wait 1, 2, 4 s in turn, with no box, the controls as while
    // connecting but no command button; once the device listens, the session begins.
    void refused_attempts_until_the_device_is_back() {
        const quint16 port = free_port();
        QVERIFY(port != 0);
        Fixture f;
        f.open_window();
        WindowDriver& driver = *f.driver;
        f.connect_to(port);
        const QString target = u"127.0.0.1:%1"_s.arg(port);
        const QString third = u"Reconnecting to %1 in 4 s (attempt 3): "_s.arg(target);
        QVERIFY(wait_until([&] { return !f.statuses_starting(third).isEmpty(); }, 20000));
        QCOMPARE(controls_text(driver), waiting_controls);
        QVERIFY(f.modals.boxes.isEmpty());
        for (const QString& wait : f.statuses_starting(u"Reconnecting to "_s))
            QVERIFY2(wait.contains(u"refused"_s, Qt::CaseInsensitive), qPrintable(wait));
        // The countdown of the first three waits, a second at a time.
        QStringList counted;
        for (const QString& wait : f.statuses_starting(u"Reconnecting to "_s))
            counted << wait.section(u':', 0, 1);
        counted.removeDuplicates();
        const QString prefix = u"Reconnecting to 127.0.0.1:%1"_s.arg(port);
        QCOMPARE(
            counted.mid(0, 4),
            QStringList({prefix + u" in 1 s (attempt 1)"_s, prefix + u" in 2 s (attempt 2)"_s,
                         prefix + u" in 1 s (attempt 2)"_s, prefix + u" in 4 s (attempt 3)"_s}));
        QVERIFY(driver.output_view()->toPlainText().isEmpty());

        DeviceSim sim({u"--port"_s, QString::number(port), u"--mode"_s, u"normal"_s,
                       u"--interval-ms"_s, u"100"_s});
        QVERIFY(sim.started());
        QVERIFY(wait_until([&] { return f.pane().contains(u"INFO"_s); }, 20000));
        QCOMPARE(driver.status(), u"Connected to %1"_s.arg(target));
        QCOMPARE(controls_text(driver), busy_controls);
        QVERIFY(!f.pane().contains(u"[Reconnected at"_s)); // the first connection of the session
        QVERIFY(f.modals.boxes.isEmpty());
        driver.click_disconnect();
        QVERIFY(f.wait_idle());
    }

    // Disconnect during a wait ends it at once, and the session with it.
    void disconnect_ends_the_wait_at_once() {
        const quint16 port = free_port();
        Fixture f;
        f.open_window();
        WindowDriver& driver = *f.driver;
        f.connect_to(port);
        const QString third = u"Reconnecting to 127.0.0.1:%1 in 4 s (attempt 3)"_s.arg(port);
        QVERIFY(wait_until([&] { return !f.statuses_starting(third).isEmpty(); }, 20000));
        QElapsedTimer clock;
        clock.start();
        driver.click_disconnect(); // waits for the connection thread
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(driver.window().telnet_thread->isFinished()); // the worker has ended
        QVERIFY(f.wait_idle());
        QCOMPARE(f.statuses.last(), u"Disconnected"_s);
        QVERIFY(f.modals.boxes.isEmpty());
    }

    // Off (the default): a refused attempt ends the session with the box, as it always did.
    void off_a_refused_attempt_ends_the_session() {
        const quint16 port = free_port();
        Fixture f;
        f.open_window(false);
        WindowDriver& driver = *f.driver;
        QVERIFY(!driver.checked(u"reconnect_action"_s));
        f.connect_to(port);
        QVERIFY(f.modals.wait_boxes(1));
        QVERIFY(f.wait_idle());
        QCOMPARE(f.modals.boxes[0].title, u"Connection Failed"_s);
        QVERIFY(f.statuses_starting(u"Reconnecting"_s).isEmpty());
        QCOMPARE(f.statuses.last(), u"Disconnected"_s);
    }

    // The device goes away and comes back (a restart): one session, one log file; the debug
    // switch the toggle shows as on is sent again after the reconnect, so its label stays true.
    void session_log_and_toggles_carry_over() {
        const quint16 port = free_port();
        const QStringList device{u"--port"_s, QString::number(port), u"--mode"_s,
                                 u"normal"_s, u"--interval-ms"_s,    u"100"_s};
        std::optional<DeviceSim> sim(std::in_place, device);
        QVERIFY(sim->started());
        Fixture f;
        f.open_window();
        WindowDriver& driver = *f.driver;
        driver.set_checked(u"log_sessions_action"_s, true);
        f.connect_to(port);
        QVERIFY(wait_until([&] { return f.pane().contains(u"INFO"_s); }));
        QCOMPARE(controls_text(driver), busy_controls);
        driver.click("debug_toggle_button");
        QVERIFY(sim->wait_received("debug nomal\r\n"));

        sim.reset(); // the device goes away
        const QString waiting_debug_on =
            QString(waiting_controls).replace(u"-u(Enable Debug)"_s, u"-C(Disable Debug)"_s);
        QVERIFY(wait_until([&] { return controls_text(driver) == waiting_debug_on; }));
        QCOMPARE(shown_label(driver.button("debug_toggle_button")->text()), u"Disable Debug"_s);
        QVERIFY(driver.button("debug_toggle_button")->isChecked());
        sim.emplace(device);
        QVERIFY(sim->started());
        QVERIFY(f.wait_pane_count(u"[Reconnected at "_s, 1));
        QVERIFY(sim->wait_received("debug nomal\r\n"));
        QCOMPARE(sim->received().count("debug"), 1); // the unchecked toggle sends nothing
        const QString debug_on =
            QString(busy_controls).replace(u"Eu(Enable Debug)"_s, u"EC(Disable Debug)"_s);
        QVERIFY(wait_until([&] { return controls_text(driver) == debug_on; }));
        const qsizetype reconnect_at = f.pane().indexOf(u"[Reconnected at "_s);
        QVERIFY(wait_until([&] { return f.pane().indexOf(u"INFO"_s, reconnect_at) > 0; }));
        driver.click_disconnect();
        QVERIFY(f.wait_idle());

        const QStringList logs =
            QDir(driver.window().logs_path()).entryList({u"*.log"_s}, QDir::Files);
        QCOMPARE(logs.size(), 1);
        const QByteArray log = read_file(QDir(driver.window().logs_path()).filePath(logs[0]));
        const qsizetype log_reconnect_at = log.indexOf("[Reconnected at ");
        QVERIFY2(log_reconnect_at > 0 && log.lastIndexOf("INFO", log_reconnect_at) > 0 &&
                     log.indexOf("INFO", log_reconnect_at) > 0,
                 log.constData());
        QVERIFY(f.modals.boxes.isEmpty());
    }

    // Remembered while on, and only then: off leaves the settings file its old bytes.
    void remembered_only_while_on() {
        Fixture f;
        f.open_window(false);
        WindowDriver& driver = *f.driver;
        driver.type_address(u"10.1.2.3"_s);
        // The settings file, as the window names it.
        const QString file = driver.window().storage_file;
        driver.close();
        QCOMPARE(read_file(file), QByteArray(R"({"last_ip": "10.1.2.3"})"));
        f.window.reset();

        f.open_window(true);
        QVERIFY(f.driver->checked(u"reconnect_action"_s));
        f.driver->close();
        QCOMPARE(read_file(file), QByteArray(R"({"last_ip": "10.1.2.3", "reconnect": true})"));
        f.driver.reset();
        f.window = std::make_unique<Window>();
        WindowDriver third{*f.window};
        QVERIFY(third.checked(u"reconnect_action"_s));
        QCOMPARE(shown_label(third.action(u"reconnect_action"_s)->text()),
                 u"Reconnect Automatically"_s);
    }

    // A device that vanishes without a word (its link goes down): keep-alive notices within
    // 15 s; with reconnecting on, the window reconnects once the link is back.
    void dead_link_is_noticed_data() {
        QTest::addColumn<bool>("reconnect");
        QTest::newRow("reconnect off") << false;
        QTest::newRow("reconnect on") << true;
    }

    void dead_link_is_noticed();
};

#ifdef Q_OS_LINUX
namespace {

// A network namespace with one end of a veth pair, the other end in this one:
// 10.213.77.1 here, 10.213.77.2 there. Made by the test and removed with it.
class NetNamespace {
public:
    NetNamespace() {
        const QString id = QString::number(::getpid() % 100000);
        name_ = u"velqor-test-"_s + id;
        host_end_ = u"vqh"_s + id;
        ns_end_ = u"vqn"_s + id;
        ok_ = ip({u"netns"_s, u"add"_s, name_}) &&
              ip({u"link"_s, u"add"_s, host_end_, u"type"_s, u"veth"_s, u"peer"_s, u"name"_s,
                  ns_end_}) &&
              ip({u"link"_s, u"set"_s, ns_end_, u"netns"_s, name_}) &&
              ip({u"addr"_s, u"add"_s, u"10.213.77.1/30"_s, u"dev"_s, host_end_}) &&
              ip({u"link"_s, u"set"_s, host_end_, u"up"_s}) &&
              in_ns({u"addr"_s, u"add"_s, u"10.213.77.2/30"_s, u"dev"_s, ns_end_}) &&
              in_ns({u"link"_s, u"set"_s, u"lo"_s, u"up"_s}) && link_up(true);
    }
    ~NetNamespace() {
        ip({u"netns"_s, u"delete"_s, name_}); // takes the veth pair with it
        ip({u"link"_s, u"delete"_s, host_end_});
    }
    bool ok() const { return ok_; }
    const QString& name() const { return name_; }
    bool link_up(bool up) {
        return in_ns({u"link"_s, u"set"_s, ns_end_, up ? u"up"_s : u"down"_s});
    }

private:
    static bool ip(const QStringList& arguments) {
        QProcess process;
        process.start(u"ip"_s, arguments);
        return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0;
    }
    bool in_ns(const QStringList& arguments) const {
        return ip(QStringList{u"netns"_s, u"exec"_s, name_, u"ip"_s} + arguments);
    }

    QString name_, host_end_, ns_end_;
    bool ok_ = false;
};

} // namespace
#endif

void TestReconnect::dead_link_is_noticed() {
#ifndef Q_OS_LINUX
    QSKIP("network namespaces are Linux's");
#else
    QFETCH(bool, reconnect);
    if (::geteuid() != 0)
        QSKIP("needs root to make a network namespace and a veth pair");
    if (QStandardPaths::findExecutable(u"ip"_s).isEmpty())
        QSKIP("needs the ip tool (iproute2)");
    NetNamespace ns;
    QVERIFY2(ns.ok(), "could not set up the network namespace");
    DeviceSim sim({u"--bind"_s, u"10.213.77.2"_s, u"--port"_s, u"60077"_s, u"--mode"_s, u"normal"_s,
                   u"--interval-ms"_s, u"200"_s},
                  false, {u"ip"_s, u"netns"_s, u"exec"_s, ns.name()});
    QVERIFY(sim.started());

    Fixture f;
    f.open_window(reconnect);
    WindowDriver& driver = *f.driver;
    driver.window().connect_timeout = std::chrono::seconds(3); // only tests shorten it
    f.connect_to(60077, u"10.213.77.2"_s);
    QVERIFY(wait_until([&] { return f.pane().count(u"INFO"_s) >= 2; }));

    QVERIFY(ns.link_up(false));
    QElapsedTimer clock;
    clock.start();
    QVERIFY(f.wait_pane_count(u"[Connection error: "_s, 1, 30000));
    const qint64 noticed_ms = clock.elapsed();
    QVERIFY2(noticed_ms < 15000, qPrintable(u"noticed after %1 ms"_s.arg(noticed_ms)));
    qInfo("the dead link was noticed after %lld ms", noticed_ms);
    QVERIFY(f.modals.boxes.isEmpty());
    if (!reconnect) {
        QVERIFY(f.wait_idle());
        QCOMPARE(f.statuses.last(), u"Disconnected"_s);
        return;
    }
    QVERIFY(
        wait_until([&] { return driver.status().startsWith(u"Reconnecting to 10.213.77.2"_s); }));
    QCOMPARE(controls_text(driver), waiting_controls);
    QTest::qWait(2000); // an attempt or two into the dead link
    QVERIFY(ns.link_up(true));
    QVERIFY(f.wait_pane_count(u"[Reconnected at "_s, 1, 40000));
    QVERIFY(wait_until([&] { return controls_text(driver) == busy_controls; }));
    QVERIFY(f.modals.boxes.isEmpty());
    driver.click_disconnect();
    QVERIFY(f.wait_idle());
#endif
}

QTEST_MAIN(TestReconnect)
#include "test_reconnect.moc"
