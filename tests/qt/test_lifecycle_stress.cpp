// Many connections through the real window in a random but repeatable mix: streams the user
// disconnects from, connects abandoned while the attempt hangs, windows closed while
// connected, devices that close or reset the connection, and command buttons pressed at any
// moment. After every round the window must be idle, its worker gone, the pane must hold what
// the device sent in order, and no thread or file descriptor may be left behind.
//
// VELQOR_STRESS_ROUNDS and VELQOR_STRESS_SEED override the round count and the seed.
#include "core/log.h"
#include "support.h"
#include "window/velqor_debug_window.h"
#include "window_driver.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>
#include <QTextDocument>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;
using Window = VelqorDebugLoggingToolWindow;

namespace {

constexpr int default_rounds = 500;
constexpr unsigned default_seed = 20250307;
// Long, so that only Disconnect ends a hanging attempt (and does so at once).
constexpr auto attempt_timeout = std::chrono::seconds(10);
constexpr int round_timeout_ms = 20000;

unsigned env_number(const char* name, unsigned fallback) {
    bool ok = false;
    const unsigned value = qEnvironmentVariable(name).toUInt(&ok);
    return ok ? value : fallback;
}

// The first `size` bytes a fresh connection to `port` receives; fewer if the device ends the
// connection or stays silent for 5 s first.
QByteArray first_bytes(quint16 port, qsizetype size) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    QByteArray got;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        char buffer[64 * 1024];
        pollfd readable{fd, POLLIN, 0};
        while (got.size() < size && ::poll(&readable, 1, 5000) > 0) {
            const auto want = std::min<qsizetype>(sizeof buffer, size - got.size());
            const ssize_t n = ::read(fd, buffer, static_cast<size_t>(want));
            if (n <= 0)
                break;
            got.append(buffer, n);
        }
    }
    ::close(fd);
    return got;
}

// Whether `shown` is how the pane may look when the stream `all` was cut anywhere: whole lines
// of `all`, then maybe the start of the next one (ending, perhaps, in the start of a colour
// sequence).
bool is_cut_from(QStringList shown, const QStringList& all) {
    if (shown.size() > all.size())
        return false;
    if (!shown.isEmpty()) {
        static const QRegularExpression sequence_start(u"\x1b(\\[\\d*)?$"_s);
        QString& last = shown.last();
        last.remove(sequence_start);
        if (!all[shown.size() - 1].startsWith(last))
            return false;
    }
    return std::equal(shown.begin(), shown.end() - (shown.isEmpty() ? 0 : 1), all.begin());
}

// A seam for lost wake-ups: while `slow_waits` is on, every pthread_cond_wait of a thread other
// than `slow_waits_spared` sleeps 200 ms before it waits, still holding its mutex. That only
// widens the window between a waiter's check of its condition and its wait, changing no logic:
// a notification sent in that window without the mutex held is lost.
std::atomic<bool> slow_waits{false};
std::atomic<pthread_t> slow_waits_spared{};
std::atomic<int> slow_waits_sleeping{0}; // threads in the 200 ms now

} // namespace

extern "C" int pthread_cond_wait(pthread_cond_t* cond, pthread_mutex_t* mutex) {
    using Wait = int (*)(pthread_cond_t*, pthread_mutex_t*);
    // The current version: a plain dlsym would give the one kept for old programs.
    static const auto real = [] {
        void* found = dlvsym(RTLD_NEXT, "pthread_cond_wait", "GLIBC_2.3.2");
        return reinterpret_cast<Wait>(found ? found : dlsym(RTLD_NEXT, "pthread_cond_wait"));
    }();
    if (slow_waits && !pthread_equal(pthread_self(), slow_waits_spared.load())) {
        ++slow_waits_sleeping;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        --slow_waits_sleeping;
    }
    return real(cond, mutex);
}

namespace {

// A simulator that serves the whole test, one connection after another.
struct Device {
    QString mode;
    int bytes = 0;     // for flood, close-after and reset-after
    QByteArray stream; // what one connection receives (same modes)
    QString end_line;  // the pane's last line when the device ends the connection
    std::unique_ptr<DeviceSim> sim;
};

enum class Kind { Stream, Abandon, CloseWindow, DeviceEnds };

const char* kind_name(Kind kind) {
    switch (kind) {
    case Kind::Stream:
        return "stream, then Disconnect";
    case Kind::Abandon:
        return "Disconnect while connecting";
    case Kind::CloseWindow:
        return "window closed while connected";
    case Kind::DeviceEnds:
        return "device ends the connection";
    }
    return "?";
}

// Samples the number of threads of this process, keeping the highest.
class ThreadPeak : public QObject {
public:
    ThreadPeak() {
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { sample(); });
        timer_.start(2);
    }
    void sample() { peak = std::max(peak, proc_self_entries("task")); }
    int peak = 0;

private:
    QTimer timer_;
};

QtMessageHandler next_message_handler = nullptr;

// Passes on every message but the offscreen platform's note on each window shown, which would
// bury the rest under hundreds of copies.
void drop_size_hint_notes(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (!text.contains(u"propagateSizeHints"_s))
        next_message_handler(type, context, text);
}

// What a command button press put into the pane (its echo, or its send error): where, and what.
struct Insert {
    qsizetype at;
    QString text;
};

} // namespace

class TestLifecycleStress : public QObject {
    Q_OBJECT

    std::mt19937 random;
    std::vector<Device> devices;
    std::unique_ptr<StalledListener> stalled;
    std::unique_ptr<PrivateStorage> storage;
    std::unique_ptr<ModalWatcher> modals;
    std::unique_ptr<ThreadPeak> threads;
    std::unique_ptr<Window> window;
    std::unique_ptr<WindowDriver> driver;

    // Per round.
    QList<Insert> inserts;
    QByteArray commands_sent;
    QStringList pending_echoes; // commands pressed, not yet seen in the pane
    int echoes_seen = 0;
    bool device_may_end_now = false;
    QString unexpected_send_error;

    int pick(int low, int high) { return std::uniform_int_distribution(low, high)(random); }

    Device& device(const QStringList& modes) {
        std::vector<Device*> fitting;
        for (Device& d : devices) {
            if (modes.contains(d.mode))
                fitting.push_back(&d);
        }
        return *fitting[static_cast<size_t>(pick(0, static_cast<int>(fitting.size()) - 1))];
    }

    void new_window() {
        driver.reset();
        window = std::make_unique<Window>();
        driver = std::make_unique<WindowDriver>(*window);
        driver->window().connect_timeout = attempt_timeout; // only tests shorten it
        window->show();
        QCOMPARE(controls_text(*driver), idle_controls);
        QCOMPARE(driver->address(), u"127.0.0.1"_s); // kept from the last window
    }

    void connect_to(quint16 port) {
        inserts.clear();
        commands_sent.clear();
        pending_echoes.clear();
        unexpected_send_error.clear();
        driver->connect_to(port); // the address is never blank: a worker starts
        // The worker's own signal: what each chunk held, which the pane alone can't tell. The
        // session takes output_chunk, emitted just before output_received: here each chunk
        // waits in the session, if it is not in the pane yet.
        QObject::connect(driver->window().telnet_thread, &TelnetThread::output_received,
                         window.get(), [this](const QString& text) { note_chunk(text); });
        threads->sample();
    }

    // Notes the echoes and send errors among the chunks the pane took in, and where they went.
    void note_chunk(const QString& text) {
        const bool echo = text.endsWith(u'\n') && pending_echoes.removeOne(text.chopped(1));
        const bool error =
            text.startsWith(u"\n[Error sending command: "_s) && text.endsWith(u"]\n"_s);
        if (!echo && !error)
            return;
        // Shown now, with what waits before it, so that its place in the pane is known.
        driver->session(driver->current_tab())->show_waiting();
        if (echo) {
            commands_sent += text.chopped(1).toLatin1() + "\r\n";
            ++echoes_seen;
        } else if (!device_may_end_now) {
            unexpected_send_error = text;
        }
        const qsizetype size = driver->output_view()->document()->characterCount() - 1;
        inserts << Insert{size - text.size(), text};
    }

    // The command a press of `button` sends: for a toggle, the one for the state the press
    // flips it to.
    QString command_of(const QPushButton* button) const {
        if (button == driver->button("debug_toggle_button"))
            return !button->isChecked() ? u"debug nomal"_s : u"debug null"_s;
        if (button == driver->button("debug_video_toggle_button"))
            return !button->isChecked() ? u"debug video 1"_s : u"debug video 0"_s;
        if (button == driver->button("debug_video_2_button"))
            return u"debug video 2"_s;
        return button == driver->button("printf_button") ? u"printf"_s : u"check all"_s;
    }

    // Presses a random command button. It puts nothing into the pane itself: the echo (or, if
    // the device may have gone, a send error) follows in the stream, and must follow while the
    // connection is up.
    void press_a_command(bool device_may_end) {
        QPushButton* const buttons[] = {
            driver->button("debug_toggle_button"), driver->button("debug_video_toggle_button"),
            driver->button("debug_video_2_button"), driver->button("printf_button"),
            driver->button("check_all_button")};
        QPushButton* button = buttons[pick(0, 4)];
        if (!button->isEnabled())
            return; // the connection is not up: a click does nothing
        const bool must_send = !device_may_end && driver->status().startsWith(u"Connected to"_s);
        device_may_end_now = device_may_end;
        const QString before = driver->output_view()->toPlainText();
        const int seen = echoes_seen;
        const QString command = command_of(button);
        button->click();
        QCOMPARE(driver->output_view()->toPlainText(), before);
        pending_echoes << command;
        if (must_send)
            QVERIFY2(wait_until([&] { return echoes_seen > seen; }, 10000),
                     qPrintable(command + u" was not echoed"_s));
    }

    void press_commands_at_random(bool device_may_end) {
        for (int i = pick(0, 3); i > 0 && !QTest::currentTestFailed(); --i) {
            QTest::qWait(pick(0, 30));
            press_a_command(device_may_end);
        }
    }

    // The pane without what the command buttons put into it.
    QString device_text() const {
        QString text = driver->output_view()->toPlainText();
        for (auto it = inserts.crbegin(); it != inserts.crend(); ++it)
            text.remove(it->at, it->text.size());
        return text;
    }

    bool wait_idle() const {
        return wait_until([&] { return controls_text(*driver) == idle_controls; },
                          round_timeout_ms);
    }

    void check_ended() {
        QVERIFY2(wait_idle(), qPrintable(controls_text(*driver)));
        QVERIFY(driver->window().telnet_thread->isFinished()); // the worker has ended
        QCOMPARE(driver->status(), u"Disconnected"_s);
        QVERIFY(!QApplication::activeModalWidget());
    }

    // The device got exactly the commands whose echo the pane showed, in order.
    void check_commands_received(const Device& d, qsizetype received_before) {
        QVERIFY2(unexpected_send_error.isEmpty(), qPrintable(unexpected_send_error));
        const QByteArray expected = commands_sent;
        wait_until([&] { return d.sim->received().size() >= received_before + expected.size(); },
                   5000);
        QCOMPARE(d.sim->received().mid(received_before), expected);
    }

    void stream_round() {
        Device& d = device({u"flood"_s, u"normal"_s});
        const qsizetype received_before = d.sim->received().size();
        connect_to(d.sim->port());
        press_commands_at_random(false);
        const bool whole = d.mode == u"flood"_s && pick(0, 1) == 1;
        if (whole) {
            // A colour sequence cut off at the end of the stream waits for its rest (and goes
            // into the pane as text once the connection ends).
            static const QRegularExpression cut_sequence(u"\x1b(\\[\\d*)?$"_s);
            const QStringList all =
                visible_lines(QString::fromLatin1(d.stream).remove(cut_sequence));
            QVERIFY(
                wait_until([&] { return visible_lines(device_text()) == all; }, round_timeout_ms));
            // Checked while connected: once the connection is cut, the simulator may drop
            // what it had not read yet.
            check_commands_received(d, received_before);
        } else {
            QTest::qWait(pick(0, 60));
        }
        driver->click_disconnect();
        QVERIFY(driver->window().telnet_thread->isFinished()); // the click waits for the worker
        check_ended();
        if (d.mode == u"flood"_s)
            QVERIFY(is_cut_from(visible_lines(device_text()),
                                visible_lines(QString::fromLatin1(d.stream))));
    }

    // The stop cancels the pending connect: no failure, no box, long before the time-out.
    void abandon_round() {
        const qsizetype boxes_before = modals->boxes.size();
        connect_to(stalled->port());
        press_commands_at_random(false);
        QTest::qWait(pick(0, 100));
        QElapsedTimer clock;
        clock.start();
        driver->click_disconnect();
        QVERIFY(driver->window().telnet_thread->isFinished());
        QCOMPARE_LT(clock.elapsed(), std::chrono::milliseconds(attempt_timeout).count() / 2);
        QVERIFY(driver->output_view()->toPlainText().isEmpty()); // nothing sent, nothing echoed
        check_ended();
        QCOMPARE(modals->boxes.size(), boxes_before);
    }

    void close_window_round() {
        Device& d = device({u"flood"_s, u"normal"_s});
        connect_to(d.sim->port());
        press_commands_at_random(false);
        QTest::qWait(pick(0, 60));
        driver->close(); // disconnects and waits for the worker
        QVERIFY(driver->window().telnet_thread->isFinished());
        check_ended();
        if (d.mode == u"flood"_s)
            QVERIFY(is_cut_from(visible_lines(device_text()),
                                visible_lines(QString::fromLatin1(d.stream))));
        window.reset();
        new_window();
    }

    void device_ends_round() {
        Device& d = device({u"close-after"_s, u"reset-after"_s});
        connect_to(d.sim->port());
        press_commands_at_random(true);
        check_ended();
        // Every byte the device sent, in order, then the line telling how it ended.
        QCOMPARE(visible_lines(device_text()),
                 visible_lines(QString::fromLatin1(d.stream) + d.end_line));
    }

    void run_round(Kind kind) {
        switch (kind) {
        case Kind::Stream:
            stream_round();
            break;
        case Kind::Abandon:
            abandon_round();
            break;
        case Kind::CloseWindow:
            close_window_round();
            break;
        case Kind::DeviceEnds:
            device_ends_round();
            break;
        }
    }

    Kind random_kind() {
        const int roll = pick(0, 99);
        if (roll < 35)
            return Kind::Stream;
        if (roll < 50)
            return Kind::Abandon;
        if (roll < 62)
            return Kind::CloseWindow;
        return Kind::DeviceEnds;
    }

    void start_devices() {
        struct Plan {
            const char* mode;
            int bytes;
            const char* end_line;
        };
        const Plan plans[] = {
            {"normal", 0, ""},
            {"flood", 30000, ""},
            {"close-after", 0, "\n[Connection closed by remote host]\n"},
            {"close-after", 1, "\n[Connection closed by remote host]\n"},
            {"close-after", 13, "\n[Connection closed by remote host]\n"},
            {"close-after", 4099, "\n[Connection closed by remote host]\n"},
            {"close-after", 150001, "\n[Connection closed by remote host]\n"},
            {"reset-after", 1, "\n[Connection reset by peer]\n"},
            {"reset-after", 777, "\n[Connection reset by peer]\n"},
            {"reset-after", 65541, "\n[Connection reset by peer]\n"},
        };
        for (const Plan& plan : plans) {
            Device d;
            d.mode = QString::fromLatin1(plan.mode);
            d.bytes = plan.bytes;
            d.end_line = QString::fromLatin1(plan.end_line);
            QStringList arguments{u"--mode"_s, d.mode};
            if (d.mode == u"normal"_s)
                arguments << u"--interval-ms"_s << u"5"_s;
            else
                arguments << u"--bytes"_s << QString::number(d.bytes);
            d.sim = std::make_unique<DeviceSim>(arguments, true);
            QVERIFY(d.sim->started());
            if (d.mode != u"normal"_s) {
                d.stream = first_bytes(d.sim->port(), d.bytes);
                QCOMPARE(d.stream.size(), d.bytes);
            }
            devices.push_back(std::move(d));
        }
    }

private slots:
    void initTestCase() {
        velqor::log::set_sink([](const std::string&) {}); // records are checked elsewhere
        next_message_handler = qInstallMessageHandler(drop_size_hint_notes);
    }

    void cleanupTestCase() {
        window.reset();
        threads.reset();
        modals.reset();
        storage.reset();
        stalled.reset();
        devices.clear();
        velqor::log::set_sink(nullptr);
        qInstallMessageHandler(next_message_handler);
    }

    // What the window does on Disconnect and on closing (stop the worker, then wait for its
    // thread with no time-out), while the device floods and the worker waits for the window to
    // show its last chunk. The stop must wake that wait whenever it comes, even right between
    // the wait's check and its sleep.
    void stop_during_output_always_ends_the_worker() {
        DeviceSim sim({u"--mode"_s, u"flood"_s, u"--bytes"_s, u"2000000000"_s});
        QVERIFY(sim.started());
        for (int attempt = 0; attempt < 3; ++attempt) {
            WorkerLog log;
            auto worker = start_worker(sim.port(), log);
            QVERIFY(wait_until([&] { return log.outputs >= 3; }));
            slow_waits_spared = pthread_self();
            slow_waits = true;
            // Shows what arrived, so the worker reads on and emits again; then, without showing
            // more, looks for the worker in the window before its wait (if it waits that way).
            bool in_window = false;
            for (int i = 0; i < 5 && !in_window; ++i) {
                QCoreApplication::processEvents();
                QElapsedTimer clock;
                clock.start();
                while (!(in_window = slow_waits_sleeping > 0) && clock.elapsed() < 300)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            worker->disconnect();
            const bool ended = worker->wait(QDeadlineTimer(5000));
            slow_waits = false;
            if (!ended) {
                worker->output_shown(worker->unshown_output()); // lets the stuck worker go
                QVERIFY(worker->wait(QDeadlineTimer(5000)));
            }
            QVERIFY2(ended, qPrintable(u"attempt "_s + QString::number(attempt) +
                                       u": the stop was lost; the worker still waited"_s));
        }
    }

    void random_rounds_leave_nothing_behind() {
        const unsigned rounds = env_number("VELQOR_STRESS_ROUNDS", default_rounds);
        const unsigned seed = env_number("VELQOR_STRESS_SEED", default_seed);
        qInfo("%u rounds, seed %u", rounds, seed);
        random.seed(seed);

        start_devices();
        if (QTest::currentTestFailed())
            return;
        stalled = std::make_unique<StalledListener>();
        if (!stalled->ready())
            QSKIP("this kernel accepted every connection; cannot stall a connect here");
        storage = std::make_unique<PrivateStorage>();
        modals = std::make_unique<ModalWatcher>();
        threads = std::make_unique<ThreadPeak>();
        driver.reset();
        window = std::make_unique<Window>();
        driver = std::make_unique<WindowDriver>(*window);
        driver->window().connect_timeout = attempt_timeout; // only tests shorten it
        driver->type_address(u"127.0.0.1"_s);
        window->show();

        // One round of each kind first, so that whatever Qt creates on first use exists
        // before the baseline is taken.
        for (const Kind kind : {Kind::Stream, Kind::Abandon, Kind::CloseWindow, Kind::DeviceEnds}) {
            run_round(kind);
            if (QTest::currentTestFailed())
                return;
        }
        QTest::qWait(200);
        const int base_fds = proc_self_entries("fd");
        const int base_threads = proc_self_entries("task");

        int highest_peak = 0;
        for (unsigned round = 0; round < rounds; ++round) {
            const Kind kind = random_kind();
            threads->peak = 0;
            run_round(kind);
            highest_peak = std::max(highest_peak, threads->peak);
            const bool settled = wait_until(
                [&] {
                    return proc_self_entries("fd") == base_fds &&
                           proc_self_entries("task") == base_threads;
                },
                5000);
            if (QTest::currentTestFailed() || !settled || threads->peak > base_threads + 1) {
                qWarning("round %u (%s) of seed %u: threads %d (peak %d), fds %d; at start "
                         "threads %d, fds %d",
                         round, kind_name(kind), seed, proc_self_entries("task"), threads->peak,
                         proc_self_entries("fd"), base_threads, base_fds);
                QVERIFY(settled);
                QCOMPARE_LE(threads->peak, base_threads + 1); // one worker at a time
                return;
            }
        }
        if (rounds > 0)
            QCOMPARE(highest_peak, base_threads + 1); // the workers were seen, one at a time
    }
};

QTEST_MAIN(TestLifecycleStress)
#include "test_lifecycle_stress.moc"
