// velqor-bench: how fast and how lightly the window shows a device's output. It starts the
// device simulator, drives the real window offscreen as a user would (address, Connect) and
// prints a table of figures. Each part runs in a fresh process of its own, so its memory
// figures are its own. Linux only (/proc, getrusage).
#include "bench_common.h"
#include "commands/command_line.h"
#include "core/large_blocks.h"
#include "pane/capture_layout.h"
#include "pane/filter_bar.h"
#include "pane/find_bar.h"
#include "simulator.h"
#include "stalled_listener.h"
#include "window/velqor_debug_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QThread>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;
using Window = VelqorDebugLoggingToolWindow;

namespace {

constexpr std::string_view usage = R"(usage: velqor-bench [PART...] [options]
parts (default: all but soak): flood segments logged memory find trickle stamps idle disconnect
                      rules rule-toggle command filter badrule save longline xterm qterminal
                      stores sessions soak
  flood     flood of coloured 90-byte lines, written in 64 KB blocks
  segments  the same flood, every line its own TCP segment
  logged    the flood with File > Log Sessions to Files on
  memory    a larger flood, for RSS per captured byte, then a width change and a zoom step
  find      the memory part's history searched with the find bar: a text on every line and
            a text on one line near the end
  trickle   1000 lines/s: delay from the device's write to the pane, CPU
  stamps    View > Time Stamps on: the stamp against the device's send time at 1000 lines/s,
            as it flows and across a 1.5 s stall of the window, and the flood's rate with
            stamps off and on
  idle      connected, silent device: worker wake-ups and CPU
  disconnect  Disconnect while connecting to a listener whose accept queue is full:
            time from the click to the worker's end (5 rounds)
  rules     the flood part with 20 highlight rules on (10 of them regular expressions)
  rule-toggle  the memory part's history in the pane, 20 rules off: turning one on, time
            to the pane's repaint (10 rounds)
  command   Enter in the command line to the bytes at a listener on loopback (1000 lines)
  filter    the memory part's history filtered (View > Filter) for a text on every tenth line:
            first screen filtered, all of it, worst GUI stall; then every line shown again
  badrule   two patterns that backtrack on ordinary lines as highlight rules with Alert while
            3000 such lines arrive, then each as the filter over them: worst GUI stall
  save      the memory part's history saved (Save Output to File) and cleared (Clear Output):
            time, worst GUI stall, whether the file holds the pane's text byte for byte
  longline  one line of --longline-mb without a line break (a dump), in 64 KB reads: rate,
            worst GUI stall, then Disconnect with half of it in: click to worker finished
  xterm     the flood side by side with xterm on one X server without a screen (Xvfb): socat
            copies the same stream into xterm, then the window shows it, twice, alternating;
            prints both rates and their ratio (needs xterm, socat and Xvfb: bench/setup.sh)
  qterminal the same with qterminal (Debian's Qt terminal) as it comes (bench/setup.sh)
  stores    two ways to keep the capture, fed the flood (20 and 300 MB): the pane's document
            and a compact store of our own (a prototype here); RSS per captured byte, append
            rate, dropping the oldest tenth under a limit, Clear
  sessions  four tabs, each connected to a simulator of its own: the flood (--flood-mb) in
            all four against one tab's flood in the same run (combined rate, ratio, worst
            GUI stall, each pane checked for its whole stream); the trickle in all four for
            --trickle-seconds (delay device write to pane, CPU); then the window closed with
            the four connected (close() and each worker's end)
  soak      the window against a day of mixed traffic for --soak-minutes (the short form of a
            longer run): trickle, bursts, device restarts, history limit 1 000 000 lines,
            session logs; RSS and open files every minute, growth, worst answer
options:
  --flood-mb N         size of the flood, segments and logged parts, and of each tab's
                       flood in the sessions part (default 20)
  --memory-mb N        size of the memory part (default 50)
  --trickle-seconds N  length of the trickle part and the sessions part's trickle (default 10)
  --idle-seconds N     length of the idle part (default 5)
  --xterm-mb N         size of the xterm part's flood (default 10)
  --longline-mb N      length of the longline part's line (default 100)
  --store-mb N         a size for the stores part (repeat for more; default 20 and 300)
  --soak-minutes N     length of the soak part (default 30)
MB are 10^6 bytes.
)";

const QStringList all_parts = {
    u"flood"_s,  u"segments"_s, u"logged"_s,     u"memory"_s,   u"find"_s,        u"trickle"_s,
    u"stamps"_s, u"idle"_s,     u"disconnect"_s, u"rules"_s,    u"rule-toggle"_s, u"command"_s,
    u"filter"_s, u"badrule"_s,  u"save"_s,       u"longline"_s, u"xterm"_s};
// Parts in the default run too, added since.
const QStringList more_parts = {u"qterminal"_s, u"stores"_s, u"sessions"_s};
// Parts run only when named.
const QStringList named_parts = {u"soak"_s};
// The xterm part's own child: the window's flood figures on the X server it was given, as
// "<MB/s> <worst stall ms>".
const QString window_flood_part = u"window-flood"_s;
// The stores part's children: one store each.
const QStringList store_parts = {u"store-pane"_s, u"store-compact"_s};

struct Options {
    QStringList parts;
    QStringList sizes; // the size options as given, handed on to each part's process
    qint64 flood_bytes = 20'000'000;
    qint64 memory_bytes = 50'000'000;
    int trickle_seconds = 10;
    int idle_seconds = 5;
    qint64 xterm_bytes = 10'000'000;
    qint64 longline_bytes = 100'000'000;
    QList<qint64> store_bytes; // none given: 20 and 300 MB
    int soak_minutes = 30;
};

using bench::add_delays;
using bench::cpu_seconds;
using bench::fail;
using bench::fixed;
using bench::flood_timeout_ms;
using bench::line_bytes;
using bench::row;
using bench::run;
using bench::shows_line;
using bench::Simulator;
using bench::StallMeter;

// ---- process figures ----

// A "Name:   value" field of a /proc status file (kB for memory fields), or -1.
qint64 status_field(const std::string& path, const std::string& name) {
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        if (line.rfind(name + ':', 0) == 0)
            return std::stoll(line.substr(name.size() + 1));
    }
    return -1;
}

double rss_mb() {
    return static_cast<double>(status_field("/proc/self/status", "VmRSS")) * 1024 / 1e6;
}

double peak_rss_mb() {
    return static_cast<double>(status_field("/proc/self/status", "VmHWM")) * 1024 / 1e6;
}

// The /proc status file of the thread named `name` (Qt names a QThread after its class).
std::string thread_status_path(const QString& name) {
    const QDir tasks(u"/proc/self/task"_s);
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        std::ifstream comm(tasks.filePath(tid + u"/comm"_s).toStdString());
        std::string line;
        if (std::getline(comm, line) && QString::fromStdString(line) == name)
            return tasks.filePath(tid + u"/status"_s).toStdString();
    }
    return {};
}

// Each time a thread blocks (and so later wakes up) counts as a voluntary context switch;
// preemptions count elsewhere.
qint64 sleeps(const std::string& status_path) {
    return status_field(status_path, "voluntary_ctxt_switches");
}

// ---- the simulator and the window ----

// The window, shown at its normal size, for the simulator on `port`.
struct Session {
    explicit Session(quint16 port) : port(port) {
        window.resize(800, 600);
        window.show();
    }

    // Connects; `on_output` then sees the text of every insert into the pane, right after it.
    void connect(std::function<void(const QString&)> on_output) {
        connect_window(window, port);
        if (!window.telnet_thread)
            fail(u"Connect started no worker"_s);
        bench::when_shown(window.output_text->document(), &window, std::move(on_output));
    }

    qsizetype unshown() const {
        return window.telnet_thread ? window.telnet_thread->unshown_output() : 0;
    }

    const quint16 port;
    Window window;
};

// ---- parts ----

struct FloodFigures {
    double click_ms = 0; // the Connect click's own handling (saves settings, starts the worker)
    double seconds = 0;
    double worst_stall_ms = 0;
    qsizetype most_unshown = 0;
    double rss_before_mb = 0;
    double rss_after_mb = 0;
    // With the whole capture in the pane: a width change of the window in which the lines
    // still fit, and a zoom step of the pane (Ctrl+wheel), after which every paragraph must be
    // measured again: its handling, then the longest stall in the 8 s after it.
    double resize_ms = 0;
    double zoom_ms = 0;
    double zoom_stall_ms = 0;
};

// `then`, if given, runs with the whole flood in the pane, in place of the width change and
// the zoom step.
FloodFigures flood(qint64 lines, bool segment_lines, bool logged = false,
                   const std::function<void(Session&)>& then = {}, bool stamped = false) {
    QStringList arguments{u"--mode"_s, u"flood"_s, u"--bytes"_s,
                          QString::number(lines * line_bytes)};
    if (segment_lines)
        arguments << u"--segment-lines"_s;
    Simulator sim(arguments);
    Session session(sim.port());
    session.window.log_sessions_action->setChecked(logged);
    session.window.time_stamps_action->setChecked(stamped);
    QTest::qWait(200); // the first paint and layout of the window

    FloodFigures figures;
    figures.rss_before_mb = rss_mb();
    QEventLoop loop;
    auto sample = [&] { figures.most_unshown = std::max(figures.most_unshown, session.unshown()); };
    QElapsedTimer clock;
    clock.start();
    session.connect([&](const QString&) {
        sample();
        if (shows_line(*session.window.output_text->document(), lines - 1))
            loop.quit();
    });
    figures.click_ms = clock.nsecsElapsed() / 1e6;
    auto stalls = std::make_unique<StallMeter>(sample); // from the end of the click on
    if (!run(loop, flood_timeout_ms))
        fail(u"the flood did not arrive in the pane in time"_s);
    figures.seconds = clock.nsecsElapsed() / 1e9;
    figures.worst_stall_ms = stalls->worst_ms();
    stalls.reset();
    figures.rss_after_mb = rss_mb();
    if (then) {
        then(session);
        return figures;
    }

    clock.restart();
    session.window.resize(700, 600);
    QApplication::processEvents();
    figures.resize_ms = clock.nsecsElapsed() / 1e6;

    const StallMeter after_zoom([] {});
    clock.restart();
    session.window.output_text->zoomIn(1);
    QApplication::processEvents();
    figures.zoom_ms = clock.nsecsElapsed() / 1e6;
    QTest::qWait(8000); // long enough for 50 MB to be measured again
    figures.zoom_stall_ms = after_zoom.worst_ms();
    return figures;
}

void run_flood(const QString& part, qint64 bytes, bool segment_lines, bool logged = false) {
    const qint64 lines = bytes / line_bytes;
    const FloodFigures f = flood(lines, segment_lines, logged);
    const double mb = static_cast<double>(lines * line_bytes) / 1e6;
    const QString name = part + u' ' + fixed(mb, 0) + u" MB"_s;
    row(name, u"rate, Connect to last line in the pane"_s, fixed(mb / f.seconds, 2) + u" MB/s"_s);
    row(name, u"worst GUI stall (10 ms timer lateness)"_s, fixed(f.worst_stall_ms) + u" ms"_s);
    row(name, u"Connect click handler"_s, fixed(f.click_ms) + u" ms"_s);
    row(name, u"most text read but not shown"_s,
        fixed(static_cast<double>(f.most_unshown) / 1e6, 2) + u" M chars"_s);
    row(name, u"peak RSS"_s, fixed(peak_rss_mb()) + u" MB"_s);
}

} // namespace

bench::FloodRun bench::flood_once(qint64 lines) {
    const FloodFigures f = flood(lines, false, false, [](Session&) {});
    return {f.seconds, f.worst_stall_ms};
}

namespace {

void run_memory(qint64 bytes) {
    const qint64 lines = bytes / line_bytes;
    const FloodFigures f = flood(lines, false);
    const double captured = static_cast<double>(lines * line_bytes);
    const QString name = u"memory "_s + fixed(captured / 1e6, 0) + u" MB"_s;
    row(name, u"rate"_s, fixed(captured / 1e6 / f.seconds, 2) + u" MB/s"_s);
    row(name, u"RSS before Connect / after / peak"_s,
        fixed(f.rss_before_mb) + u" / "_s + fixed(f.rss_after_mb) + u" / "_s +
            fixed(peak_rss_mb()) + u" MB"_s);
    row(name, u"RSS growth per captured byte"_s,
        fixed((f.rss_after_mb - f.rss_before_mb) * 1e6 / captured, 2) + u" B"_s);
    row(name, u"window width change, lines still fit"_s, fixed(f.resize_ms) + u" ms"_s);
    row(name, u"zoom step: handling / stall once settled"_s,
        fixed(f.zoom_ms) + u" / "_s + fixed(f.zoom_stall_ms) + u" ms"_s);
}

// Runs the event loop until `done` or the time-out; false on the time-out.
bool wait_for(const std::function<bool()>& done, int timeout_ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeout_ms)
        QTest::qWait(10);
    return done();
}

struct FindFigures {
    double first_ms = -1; // until a match is current (and shown)
    double all_ms = -1;   // until every match is counted
    double worst_stall_ms = 0;
    QString count;
};

// Opens the find bar over the whole history, the view at its top, and searches for `needle`.
FindFigures find(Session& session, const QString& needle) {
    Window& w = session.window;
    w.output_pane->find_bar()->close_bar();
    w.output_text->verticalScrollBar()->setValue(0);
    QApplication::processEvents();
    const velqor::CaptureSearch& search = w.output_pane->find_bar()->search();
    FindFigures figures;
    QEventLoop loop;
    QElapsedTimer clock;
    const QMetaObject::Connection watch =
        QObject::connect(&search, &velqor::CaptureSearch::changed, [&] {
            if (!clock.isValid() || search.needle() != needle)
                return;
            if (figures.first_ms < 0 && search.current() >= 0)
                figures.first_ms = clock.nsecsElapsed() / 1e6;
            if (search.complete()) {
                figures.all_ms = clock.nsecsElapsed() / 1e6;
                loop.quit();
            }
        });
    const StallMeter stalls([] {});
    w.find_action->trigger();
    clock.start();
    w.output_pane->find_bar()->field->setText(needle);
    if (!run(loop, 120000))
        fail(u"the search did not end in time"_s);
    figures.worst_stall_ms = stalls.worst_ms();
    QObject::disconnect(watch);
    QApplication::processEvents();
    figures.count = w.output_pane->find_bar()->count_label->text();
    return figures;
}

void run_until_counted(Window& w) {
    if (!wait_for([&] { return w.output_pane->find_bar()->search().complete(); }, 120000))
        fail(u"the search did not end in time"_s);
}

void run_find(qint64 bytes) {
    const qint64 lines = bytes / line_bytes;
    const QString name = u"find in "_s + fixed(double(lines * line_bytes) / 1e6, 0) + u" MB"_s;
    // Every line holds "frame ok"; one line near the end holds its counter.
    const QString last = QString::asprintf("%08lld", lines * 9 / 10);
    flood(lines, false, false, [&](Session& session) {
        for (const QString& needle : {u"frame ok"_s, last}) {
            const FindFigures f = find(session, needle);
            const QString what = u"\""_s + needle + u"\" ("_s + f.count + u")"_s;
            row(name, what + u": first match / all counted"_s,
                fixed(f.first_ms) + u" / "_s + fixed(f.all_ms) + u" ms"_s);
            row(name, what + u": worst GUI stall"_s, fixed(f.worst_stall_ms) + u" ms"_s);
        }
        // What marking every match with the pane's extra selections (a cursor per match)
        // instead of the layout's own drawing would cost.
        Window& w = session.window;
        w.output_pane->find_bar()->field->setText(u"frame ok"_s);
        run_until_counted(w);
        QList<QTextEdit::ExtraSelection> selections;
        QTextCharFormat format;
        format.setBackground(Qt::darkYellow);
        QElapsedTimer clock;
        clock.start();
        // Capped: the cost grows faster than the count (5.6 s for 55555 here).
        const std::vector<int>& matches = w.output_pane->find_bar()->search().matches();
        const std::size_t marked = std::min<std::size_t>(matches.size(), 20000);
        for (std::size_t i = 0; i < marked; ++i) {
            const int at = matches[i];
            QTextCursor cursor(w.output_text->document());
            cursor.setPosition(at);
            cursor.setPosition(at + 8, QTextCursor::KeepAnchor);
            selections.append({cursor, format});
        }
        w.output_text->setExtraSelections(selections);
        w.output_text->viewport()->repaint();
        const double set_ms = clock.nsecsElapsed() / 1e6;
        clock.restart();
        w.output_text->viewport()->repaint();
        const double paint_ms = clock.nsecsElapsed() / 1e6;
        clock.restart();
        w.on_output_received(u"one more line\n"_s);
        const double append_ms = clock.nsecsElapsed() / 1e6;
        row(name,
            u"instead, extra selections for "_s + QString::number(marked) +
                u" matches: set / paint / append a line"_s,
            fixed(set_ms) + u" / "_s + fixed(paint_ms) + u" / "_s + fixed(append_ms) + u" ms"_s);
        w.output_text->setExtraSelections({});
    });
}

void run_trickle(int seconds) {
    Simulator sim({u"--mode"_s, u"trickle"_s, u"--rate"_s, u"1000"_s});
    Session session(sim.port());
    QTest::qWait(200);
    std::vector<qint64> delays;
    const double cpu_before = cpu_seconds();
    QElapsedTimer clock;
    clock.start();
    session.connect([&](const QString& text) { add_delays(text, delays); });
    // What each line keeps, once the start (the window's first allocations) is past.
    double rss_from = 0;
    std::size_t lines_from = 0;
    QTimer::singleShot(2000, [&] {
        rss_from = rss_mb();
        lines_from = delays.size();
    });
    QEventLoop loop;
    run(loop, seconds * 1000);
    const double cpu = (cpu_seconds() - cpu_before) / (clock.nsecsElapsed() / 1e9);
    const double rss_growth = rss_mb() - rss_from;
    if (delays.empty())
        fail(u"no trickle line reached the pane"_s);
    std::sort(delays.begin(), delays.end());
    auto ms = [&](std::size_t percent) {
        return fixed(delays[delays.size() * percent / 100] / 1e3);
    };
    const QString name = u"trickle 1000 lines/s, "_s + QString::number(seconds) + u" s"_s;
    row(name, u"delay device write to pane p50 / p99"_s,
        ms(50) + u" / "_s + ms(99) + u" ms ("_s + QString::number(delays.size()) + u" lines)"_s);
    row(name, u"CPU, whole process"_s, fixed(cpu * 100) + u" % of a core"_s);
    if (delays.size() > lines_from && rss_from > 0)
        row(name, u"RSS growth per line from second 2 on"_s,
            fixed(rss_growth * 1e6 / double(delays.size() - lines_from), 0) + u" B ("_s +
                QString::number(delays.size() - lines_from) + u" lines)"_s);
}

// The stamps of a trickle against the device's send time (its "W=<system clock micros>;"),
// as it flows and across a 1.5 s stall of the window halfway through, then the flood's rate
// with stamps off and on.
void run_stamps(int seconds, qint64 flood_bytes) {
    for (const bool stalled : {false, true}) {
        Simulator sim({u"--mode"_s, u"trickle"_s, u"--rate"_s, u"1000"_s});
        Session session(sim.port());
        session.window.time_stamps_action->setChecked(true);
        QTest::qWait(200);
        session.connect([](const QString&) {});
        if (stalled) // the GUI thread busy elsewhere: nothing is shown meanwhile
            QTimer::singleShot(seconds * 500, [] { QThread::msleep(1500); });
        QEventLoop loop;
        run(loop, seconds * 1000);
        session.window.disconnect_button->click();
        static const QRegularExpression stamped_line(
            u"^(\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d) T=\\d+;W=(\\d+);"_s);
        std::vector<double> errors_ms; // stamp minus the device's send time
        const QStringList lines = session.window.output_pane->plain_text().split(u'\n');
        for (const QString& line : lines) {
            const QRegularExpressionMatch match = stamped_line.match(line);
            if (!match.hasMatch())
                continue;
            const qint64 sent_us = match.captured(2).toLongLong();
            const QDateTime sent = QDateTime::fromMSecsSinceEpoch(sent_us / 1000);
            const double sent_ms = sent.time().msecsSinceStartOfDay() + (sent_us % 1000) / 1e3;
            const int stamp_ms =
                QTime::fromString(match.captured(1), u"HH:mm:ss.zzz"_s).msecsSinceStartOfDay();
            errors_ms.push_back(stamp_ms - sent_ms);
        }
        if (errors_ms.empty())
            fail(u"no stamped trickle line reached the pane"_s);
        std::vector<double> magnitudes = errors_ms;
        for (double& e : magnitudes)
            e = std::abs(e);
        std::sort(magnitudes.begin(), magnitudes.end());
        auto at = [&](std::size_t percent) {
            return magnitudes[(magnitudes.size() - 1) * percent / 100];
        };
        const QString name = u"stamps, trickle 1000 lines/s, "_s + QString::number(seconds) +
                             (stalled ? u" s, window stalled 1.5 s"_s : u" s"_s);
        row(name, u"|stamp - device send time| p50 / p99 / max"_s,
            fixed(at(50), 2) + u" / "_s + fixed(at(99), 2) + u" / "_s +
                fixed(magnitudes.back(), 2) + u" ms ("_s + QString::number(magnitudes.size()) +
                u" of "_s + QString::number(lines.size() - 1) + u" lines)"_s);
    }
    // Off and on alternate, three times each, so that what else the machine does falls on both
    // alike; the figure is the median of the three ratios of neighbouring runs.
    const qint64 lines = flood_bytes / line_bytes;
    const double mb = static_cast<double>(lines * line_bytes) / 1e6;
    const auto no_zoom = [](Session&) {};
    QStringList pairs;
    std::vector<double> ratios;
    for (int round = 0; round < 3; ++round) {
        const double off = mb / flood(lines, false, false, no_zoom).seconds;
        const double on = mb / flood(lines, false, false, no_zoom, true).seconds;
        pairs << fixed(off, 2) + u" / "_s + fixed(on, 2);
        ratios.push_back(on / off * 100);
    }
    std::sort(ratios.begin(), ratios.end());
    const QString name = u"stamps, flood "_s + fixed(mb, 0) + u" MB"_s;
    row(name, u"rate, stamps off / on, three rounds"_s,
        pairs.join(u", "_s) + u" MB/s (on: median "_s + fixed(ratios[1], 0) + u" % of off)"_s);
}

void run_idle(int seconds) {
    Simulator sim({u"--mode"_s, u"silence"_s});
    Session session(sim.port());
    session.connect([](const QString&) {});
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (session.window.statusbar->currentMessage().startsWith(u"Connected"_s))
            loop.quit();
    });
    poll.start(10);
    if (!run(loop, 10000))
        fail(u"no connection to the simulator"_s);
    poll.stop();
    QTest::qWait(500);
    const std::string worker = thread_status_path(u"TelnetThread"_s);
    if (worker.empty())
        fail(u"cannot find the worker thread"_s);
    const qint64 sleeps_before = sleeps(worker);
    const double cpu_before = cpu_seconds();
    QElapsedTimer clock; // the time-out of run() may come a little late: measure the span
    clock.start();
    QEventLoop idle; // not QTest::qWait, which wakes every few milliseconds itself
    run(idle, seconds * 1000);
    const double per_second = 1e9 / static_cast<double>(clock.nsecsElapsed());
    const QString name = u"idle, connected, "_s + QString::number(seconds) + u" s"_s;
    row(name, u"worker wake-ups (voluntary context switches)"_s,
        fixed((sleeps(worker) - sleeps_before) * per_second) + u" /s"_s);
    row(name, u"CPU, whole process"_s,
        fixed((cpu_seconds() - cpu_before) * per_second * 100, 2) + u" % of a core"_s);
}

// A socket listening on a free loopback port (`address`), or -1.
int listen_on_loopback(int backlog, sockaddr_in& address) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
        ::listen(listener, backlog) == 0 &&
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        return listener;
    ::close(listener);
    return -1;
}

void run_disconnect() {
    StalledListener listener;
    if (!listener.ready())
        fail(u"this kernel accepted every connection; cannot stall a connect here"_s);
    Session session(listener.port());
    QTimer close_boxes; // a "Connection Failed" box, if one comes, is closed at once
    QObject::connect(&close_boxes, &QTimer::timeout, [] {
        if (QWidget* box = QApplication::activeModalWidget())
            box->close();
    });
    close_boxes.start(20);
    std::vector<double> ms;
    for (int round = 0; round < 5; ++round) {
        connect_window(session.window, session.port);
        QTest::qWait(300); // the attempt is under way
        if (!session.window.telnet_thread || !session.window.telnet_thread->isRunning())
            fail(u"the connect attempt ended by itself"_s);
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(session.window.disconnect_button, Qt::LeftButton);
        while (!session.window.telnet_thread->isFinished() && clock.elapsed() < 30000)
            QTest::qWait(1);
        ms.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        QTest::qWait(100); // the controls go back to idle
    }
    std::sort(ms.begin(), ms.end());
    row(u"disconnect while connecting"_s, u"click to worker finished, median / worst"_s,
        fixed(ms[ms.size() / 2]) + u" / "_s + fixed(ms.back()) + u" ms (5 rounds)"_s);
}

// ---- highlight rules and the command line ----

// 20 rules as a user might set them up, 10 of them regular expressions; those that match the
// flood's lines ("frame ok", "vid0", the counter's digits) colour every line in view. All are
// on unless `all_off`.
std::vector<velqor::HighlightRule> twenty_rules(bool all_off) {
    const char* const texts[] = {"ERROR", "WARN",     "frame ok", "timeout", "vid0",
                                 "reset", "overflow", "dropped",  "panic",   "assert"};
    const char* const expressions[] = {
        "err(or)?\\s*\\d+", "^\\d{8} ",  "fail(ed|ure)", "0x[0-9a-f]+",       "vid\\d",
        "\\bINFO\\b",       "temp=\\d+", "q[a-z]{3}z",   "(lost|late) frame", "[0-9]{3}5 "};
    std::vector<velqor::HighlightRule> rules;
    for (int i = 0; i < 10; ++i) {
        for (const bool expression : {false, true}) {
            velqor::HighlightRule rule;
            rule.pattern = QString::fromLatin1(expression ? expressions[i] : texts[i]);
            rule.regular_expression = expression;
            rule.whole_line = i % 2 == 0;
            rule.color_text = i % 3 == 0;
            rule.alert = i == 0 || i == 8 || i == 9; // errors, panics, asserts: rare
            rule.on = !all_off;
            rules.push_back(rule);
        }
    }
    return rules;
}

// The window reads its rules from the storage folder when it is made.
void write_rules(const std::vector<velqor::HighlightRule>& rules) {
    const QString folder = qEnvironmentVariable("LOCALAPPDATA") + u"/Velqor Debug"_s;
    QDir().mkpath(folder);
    QFile file(folder + u'/' + QLatin1String(velqor::HighlightRule::file_name));
    if (!file.open(QIODevice::WriteOnly) || file.write(velqor::HighlightRule::encode(rules)) < 0)
        fail(u"cannot write the rules file"_s);
}

void run_rules(qint64 bytes) {
    write_rules(twenty_rules(false));
    run_flood(u"flood, 20 rules on,"_s, bytes, false);
}

// Counts the pane's paints.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

void run_rule_toggle(qint64 bytes) {
    std::vector<velqor::HighlightRule> rules = twenty_rules(true);
    write_rules(rules);
    const qint64 lines = bytes / line_bytes;
    flood(lines, false, false, [&](Session& session) {
        Window& w = session.window;
        PaintCounter counter;
        w.output_text->viewport()->installEventFilter(&counter);
        std::vector<double> ms;
        for (int round = 0; round < 10; ++round) {
            QTest::qWait(100);
            rules[2].on = round % 2 == 0; // "frame ok", every line's whole width
            const int before = counter.paints;
            QElapsedTimer clock;
            clock.start();
            w.apply_highlight_rules(rules);
            while (counter.paints == before && clock.elapsed() < 10000)
                QApplication::processEvents();
            ms.push_back(clock.nsecsElapsed() / 1e6);
        }
        std::sort(ms.begin(), ms.end());
        const QString name =
            u"rules, "_s + fixed(double(lines * line_bytes) / 1e6, 0) + u" MB in the pane"_s;
        row(name, u"a rule turned on or off: to the repaint, median / worst of 10"_s,
            fixed(ms[ms.size() / 2]) + u" / "_s + fixed(ms.back()) + u" ms"_s);
        // What the rules add to a repaint of the pane (the flood's lines in view).
        auto paint_ms = [&](bool on) {
            for (auto& rule : rules)
                rule.on = on;
            w.apply_highlight_rules(rules);
            std::vector<double> each;
            for (int i = 0; i < 50; ++i) {
                QElapsedTimer clock;
                clock.start();
                w.output_text->viewport()->grab(); // paints it, as a repaint does
                each.push_back(clock.nsecsElapsed() / 1e6);
            }
            std::sort(each.begin(), each.end());
            return fixed(each[each.size() / 2], 2);
        };
        const QString off = paint_ms(false);
        row(name, u"painting the pane, median of 50: 20 rules on (off)"_s,
            paint_ms(true) + u" ("_s + off + u") ms"_s);
    });
}

qint64 now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A loopback listener that takes one connection and notes when each line arrives.
class LineListener {
public:
    LineListener() {
        sockaddr_in address{};
        listener_ = listen_on_loopback(1, address);
        if (listener_ < 0)
            fail(u"cannot listen on loopback"_s);
        port_ = ntohs(address.sin_port);
        reader_ = std::thread([this] { read(); });
    }
    ~LineListener() {
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        if (client_ >= 0)
            ::shutdown(client_, SHUT_RDWR);
        reader_.join();
        if (client_ >= 0)
            ::close(client_);
    }
    quint16 port() const { return port_; }
    // Arrival times of the lines so far (steady clock, nanoseconds).
    std::vector<qint64> arrivals() {
        std::lock_guard lock(mutex_);
        return arrivals_;
    }

private:
    void read() {
        const int client = ::accept(listener_, nullptr, nullptr);
        if (client < 0)
            return;
        {
            std::lock_guard lock(mutex_);
            client_ = client;
        }
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
            if (got <= 0)
                return;
            const qint64 now = now_ns();
            std::lock_guard lock(mutex_);
            for (ssize_t i = 0; i < got; ++i) {
                if (buffer[i] == '\n')
                    arrivals_.push_back(now);
            }
        }
    }

    int listener_ = -1;
    int client_ = -1;
    quint16 port_ = 0;
    std::thread reader_;
    std::mutex mutex_;
    std::vector<qint64> arrivals_;
};

void run_command() {
    LineListener listener;
    Session session(listener.port());
    session.connect([](const QString&) {});
    Window& w = session.window;
    // The command line takes lines once the window has seen the connection come up.
    if (!wait_for([&] { return w.command_line->isEnabled(); }, 10000))
        fail(u"no connection to the listener"_s);
    constexpr int count = 1000;
    std::vector<qint64> entered;
    for (int i = 0; i < count; ++i) {
        w.command_line->field->setText(u"printf "_s + QString::number(i));
        entered.push_back(now_ns());
        QTest::keyClick(w.command_line->field, Qt::Key_Return);
        QTest::qWait(1);
    }
    if (!wait_for([&] { return listener.arrivals().size() >= count; }, 10000))
        fail(u"not every line reached the listener"_s);
    const std::vector<qint64> arrived = listener.arrivals();
    std::vector<double> ms;
    for (int i = 0; i < count; ++i)
        ms.push_back((arrived[i] - entered[i]) / 1e6);
    std::sort(ms.begin(), ms.end());
    row(u"command line, loopback"_s, u"Enter to the bytes at the device, p50 / p99 / worst"_s,
        fixed(ms[count / 2], 3) + u" / "_s + fixed(ms[count * 99 / 100], 3) + u" / "_s +
            fixed(ms.back(), 3) + u" ms ("_s + QString::number(count) + u" lines)"_s);
}

// ---- the filter over a long capture ----

// Whether every non-empty line the pane shows from its top to its bottom holds `needle`, and
// there is one.
bool view_filtered(const Window& w, const QString& needle) {
    const QTextEdit* pane = w.output_text;
    const int step = std::max(1, pane->fontMetrics().height() / 2);
    bool any = false;
    for (int y = 1; y < pane->viewport()->height(); y += step) {
        const QTextBlock block = pane->cursorForPosition(QPoint(4, y)).block();
        if (block.length() <= 1)
            continue;
        if (!block.text().contains(needle))
            return false;
        any = true;
    }
    return any;
}

void run_filter(qint64 bytes) {
    const qint64 lines = bytes / line_bytes;
    const QString name = u"filter "_s + fixed(double(lines * line_bytes) / 1e6, 0) + u" MB"_s;
    flood(lines, false, false, [&](Session& session) {
        Window& w = session.window;
        auto* layout =
            qobject_cast<velqor::CaptureLayout*>(w.output_text->document()->documentLayout());
        const QString needle = u"9 "_s; // every tenth line: its counter ends in 9
        double first_ms = -1;
        QElapsedTimer clock;
        const StallMeter stalls([&] {
            if (first_ms < 0 && clock.isValid() && view_filtered(w, needle))
                first_ms = clock.nsecsElapsed() / 1e6;
        });
        w.filter_action->trigger();
        clock.start();
        w.output_pane->filter_bar()->field->setText(needle);
        if (!wait_for([&] { return layout->filter_count().complete; }, 120000))
            fail(u"the filter did not end in time"_s);
        const double all_ms = clock.nsecsElapsed() / 1e6;
        QApplication::processEvents();
        if (first_ms < 0 && view_filtered(w, needle))
            first_ms = all_ms;
        row(name,
            u"\"9 \" ("_s + w.output_pane->filter_bar()->count_label->text() +
                u"): first screen / all / worst GUI stall"_s,
            fixed(first_ms) + u" / "_s + fixed(all_ms) + u" / "_s + fixed(stalls.worst_ms()) +
                u" ms"_s);
        clock.restart();
        w.output_pane->filter_bar()->close_bar();
        if (!wait_for([&] { return layout->filter_count().complete; }, 120000))
            fail(u"showing every line again did not end in time"_s);
        row(name, u"every line shown again"_s, fixed(clock.nsecsElapsed() / 1e6) + u" ms"_s);
    });
}

// ---- patterns that backtrack ----

// Two patterns a user may write that backtrack without end on ordinary lines (words and spaces
// up to a "!"; a run of one letter), as rules with Alert while 3000 such lines arrive, then
// each as the filter over them.
void run_badrule() {
    const QStringList patterns{u"^(\\w+\\s?)*$"_s, u"(a+)+$"_s};
    std::vector<velqor::HighlightRule> rules;
    for (const QString& pattern : patterns) {
        velqor::HighlightRule rule;
        rule.pattern = pattern;
        rule.regular_expression = true;
        rule.alert = true;
        rules.push_back(rule);
    }
    write_rules(rules);
    constexpr int lines = 3000;
    QByteArray text;
    for (int i = 0; i < lines; ++i)
        text += i % 2 == 0 ? "link up on port three rate one hundred full duplex flow ok!\r\n"
                           : "key aaaaaaaaaaaaaaaaaaaaaaaa done!\r\n";
    const QTemporaryDir folder;
    const QString path = folder.filePath(u"lines.txt"_s);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.flush())
        fail(u"cannot write the lines to send"_s);
    file.close();
    Simulator sim({u"--mode"_s, u"file"_s, u"--file"_s, path});
    Session session(sim.port());
    Window& w = session.window;
    QTest::qWait(200); // the first paint and layout of the window
    const QString name = u"badrule, 3000 lines"_s;
    {
        const StallMeter stalls([] {});
        session.connect([](const QString&) {});
        if (!wait_for([&] { return w.output_text->document()->blockCount() > lines; }, 120000))
            fail(u"the lines did not arrive in the pane in time"_s);
        QTest::qWait(500); // repaints, the warning in the status bar
        row(name, u"2 rules with Alert, the lines arriving: worst GUI stall"_s,
            fixed(stalls.worst_ms()) + u" ms"_s);
    }
    auto* layout =
        qobject_cast<velqor::CaptureLayout*>(w.output_text->document()->documentLayout());
    velqor::FilterBar* bar = w.output_pane->filter_bar();
    w.filter_action->trigger();
    bar->regular_expression->setChecked(true);
    for (const QString& pattern : patterns) {
        const StallMeter stalls([] {});
        bar->field->setText(pattern);
        if (!wait_for([&] { return layout->filter_count().complete; }, 120000))
            fail(u"the filter did not end in time"_s);
        QTest::qWait(500);
        row(name, u"Filter "_s + pattern + u" (the rules on): worst GUI stall"_s,
            fixed(stalls.worst_ms()) + u" ms"_s);
    }
}

// ---- saving and clearing a long capture ----

void run_save(qint64 bytes) {
    const qint64 lines = bytes / line_bytes;
    const QString name = u"save, clear "_s + fixed(double(lines * line_bytes) / 1e6, 0) + u" MB"_s;
    flood(lines, false, false, [&](Session& session) {
        Window& w = session.window;
        const QTemporaryDir folder;
        const QString path = folder.filePath(u"saved.txt"_s);
        // The file dialog gets the path typed in and accepted; the "Success" box is closed.
        QElapsedTimer clock;
        double saved_ms = -1;
        double worst_stall_ms = -1;
        double to_dialog_ms = -1;
        double to_dialog_stall_ms = -1;
        bool progress_shown = false;
        std::unique_ptr<StallMeter> stalls; // from the dialog's acceptance on
        QElapsedTimer press;
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
                // selectFile() leaves the proposed name in the name field: type over it.
                dialog->setDirectory(folder.path());
                if (auto* field = dialog->findChild<QLineEdit*>(u"fileNameEdit"_s))
                    field->setText(u"saved.txt"_s);
                if (to_dialog_ms < 0) {
                    to_dialog_ms = press.nsecsElapsed() / 1e6;
                    to_dialog_stall_ms = stalls->worst_ms();
                }
                clock.start(); // the save proper starts here
                stalls = std::make_unique<StallMeter>([] {}, true);
                static_cast<QDialog*>(dialog)->accept();
            } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                if (box->windowTitle() != u"Success"_s)
                    fail(u"saving failed: "_s + box->text());
                saved_ms = clock.nsecsElapsed() / 1e6;
                worst_stall_ms = stalls->worst_ms();
                box->accept();
            } else if (qobject_cast<QProgressDialog*>(modal)) {
                progress_shown = true;
            }
        });
        answer.start(5);
        stalls = std::make_unique<StallMeter>([] {}, true); // until the file dialog
        press.start();
        w.on_save_output();
        answer.stop();
        stalls.reset();
        const QByteArray expected = w.output_text->toPlainText().toUtf8();
        QFile file(path);
        const bool same = file.open(QIODevice::ReadOnly) && file.readAll() == expected;
        row(name, u"Save: click to the file dialog (the text taken) / worst GUI stall meanwhile"_s,
            fixed(to_dialog_ms) + u" / "_s + fixed(to_dialog_stall_ms) + u" ms"_s);
        row(name, u"Save: dialog accepted to \"Success\" / worst GUI stall meanwhile"_s,
            fixed(saved_ms) + u" / "_s + fixed(worst_stall_ms) + u" ms"_s);
        row(name, u"Save: progress shown / file = the pane's text"_s,
            QString(progress_shown ? u"yes"_s : u"no"_s) + u" / "_s +
                (same ? u"byte for byte"_s : u"DIFFERENT"_s));

        const StallMeter clear_stalls([] {});
        clock.restart();
        QTest::mouseClick(w.clear_button, Qt::LeftButton);
        const double click_ms = clock.nsecsElapsed() / 1e6;
        QTest::qWait(500);
        row(name, u"Clear: click handled / worst GUI stall"_s,
            fixed(click_ms) + u" / "_s + fixed(clear_stalls.worst_ms()) + u" ms"_s);
    });
}

// ---- a line without a line break ----

// The long line, then "END" on a line of its own: true once the pane shows it.
bool long_line_ended(const QTextDocument& document) {
    const QTextBlock last = document.lastBlock();
    return last.text().isEmpty() && last.previous().text() == u"END"_s;
}

void run_longline(qint64 bytes) {
    Simulator sim({u"--mode"_s, u"long-line"_s, u"--bytes"_s, QString::number(bytes)});
    Session session(sim.port());
    QTest::qWait(200); // the first paint and layout of the window
    const QString name = u"longline "_s + fixed(double(bytes) / 1e6, 0) + u" MB"_s;
    const QTextDocument& document = *session.window.output_text->document();
    {
        QEventLoop loop;
        QElapsedTimer clock;
        clock.start();
        session.connect([&](const QString&) {
            if (long_line_ended(document))
                loop.quit();
        });
        auto stalls = std::make_unique<StallMeter>([] {});
        if (!run(loop, flood_timeout_ms))
            fail(u"the long line did not arrive in the pane in time"_s);
        const double seconds = clock.nsecsElapsed() / 1e9;
        row(name, u"rate, Connect to the line's end in the pane"_s,
            fixed(double(bytes) / 1e6 / seconds, 2) + u" MB/s"_s);
        row(name, u"worst GUI stall (10 ms timer lateness)"_s,
            fixed(stalls->worst_ms()) + u" ms"_s);
        row(name, u"peak RSS"_s, fixed(peak_rss_mb()) + u" MB"_s);
    }
    // Again, and Disconnect once half of the line is in.
    QTest::mouseClick(session.window.disconnect_button, Qt::LeftButton);
    QTest::qWait(500);
    QEventLoop loop;
    session.connect([&](const QString&) {
        if (document.characterCount() >= bytes / 2)
            loop.quit();
    });
    if (!run(loop, flood_timeout_ms))
        fail(u"half of the long line did not arrive in the pane in time"_s);
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(session.window.disconnect_button, Qt::LeftButton);
    while (!session.window.telnet_thread->isFinished() && clock.elapsed() < 30000)
        QTest::qWait(1);
    row(name, u"Disconnect with half of it in: click to worker finished"_s,
        fixed(clock.nsecsElapsed() / 1e6) + u" ms"_s);
}

// ---- side by side with xterm ----

// An X server without a screen, on a display number of its own choosing.
class XServer {
public:
    XServer() {
        process_.setStandardErrorFile(QProcess::nullDevice());
        // -displayfd 1: it writes the display number it took to its standard output.
        process_.start(u"Xvfb"_s, {u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s, u"1280x1024x24"_s,
                                   u"-nolisten"_s, u"tcp"_s});
        if (!process_.waitForStarted(10000))
            fail(u"cannot start Xvfb (bench/setup.sh installs it)"_s);
        QByteArray line;
        QElapsedTimer clock;
        clock.start();
        while (!line.contains('\n') && clock.elapsed() < 10000) {
            process_.waitForReadyRead(100);
            line += process_.readAllStandardOutput();
        }
        bool ok = false;
        const int number = line.trimmed().toInt(&ok);
        if (!ok)
            fail(u"Xvfb did not say which display it took"_s);
        display_ = u":"_s + QString::number(number);
    }
    ~XServer() {
        process_.terminate();
        if (!process_.waitForFinished(5000))
            process_.kill();
        process_.waitForFinished(5000);
    }
    const QString& display() const { return display_; }

private:
    QProcess process_;
    QString display_;
};

// Seconds xterm takes to show a flood of `bytes`: socat copies the simulator's stream into the
// terminal, which closes when the simulator closes the connection. Counted from the start of
// the terminal's shell command (so without xterm's own start-up, as the window's count starts
// at Connect) to the terminal's end. xterm as it comes, about the window's size.
double xterm_seconds(qint64 bytes, const QString& display) {
    Simulator sim(
        {u"--mode"_s, u"flood"_s, u"--bytes"_s, QString::number(bytes), u"--close-after-flood"_s});
    QTemporaryDir folder;
    const QString stamp = folder.filePath(u"start"_s);
    QProcess xterm;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"DISPLAY"_s, display);
    xterm.setProcessEnvironment(environment);
    xterm.setStandardOutputFile(QProcess::nullDevice());
    xterm.setStandardErrorFile(QProcess::nullDevice());
    const QString command = u"date +%s%N >\"$0\"; exec socat -u TCP:127.0.0.1:"_s +
                            QString::number(sim.port()) + u" STDOUT"_s;
    xterm.start(u"xterm"_s,
                {u"-geometry"_s, u"100x35"_s, u"-e"_s, u"sh"_s, u"-c"_s, command, stamp});
    if (!xterm.waitForStarted(10000))
        fail(u"cannot start xterm (bench/setup.sh installs it)"_s);
    if (!xterm.waitForFinished(flood_timeout_ms) || xterm.exitCode() != 0)
        fail(u"xterm did not show the flood (is socat installed? bench/setup.sh)"_s);
    const qint64 end_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
    QFile file(stamp);
    bool ok = file.open(QIODevice::ReadOnly);
    const qint64 start_ns = file.readAll().trimmed().toLongLong(&ok);
    if (!ok || start_ns <= 0 || start_ns >= end_ns)
        fail(u"xterm's shell command did not note its start"_s);
    return static_cast<double>(end_ns - start_ns) / 1e9;
}

struct WindowFlood {
    double rate = 0; // MB/s
    double worst_stall_ms = 0;
};

// The window's figures for the same flood, measured in a process of its own on `display`.
WindowFlood window_flood(const QStringList& sizes, const QString& display) {
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"DISPLAY"_s, display);
    environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    child.setProcessEnvironment(environment);
    child.setStandardErrorFile(QProcess::nullDevice());
    child.start(QCoreApplication::applicationFilePath(),
                QStringList{u"--child"_s, window_flood_part} + sizes);
    if (!child.waitForFinished(flood_timeout_ms) || child.exitCode() != 0)
        fail(u"the window's flood on the X server failed"_s);
    const QStringList figures = QString::fromUtf8(child.readAllStandardOutput()).split(u' ');
    if (figures.size() != 2)
        fail(u"the window's flood gave no figures"_s);
    return {figures[0].toDouble(), figures[1].toDouble()};
}

void run_window_flood(qint64 bytes) {
    const qint64 lines = bytes / line_bytes;
    const FloodFigures f = flood(lines, false, false, [](Session&) {});
    std::printf("%.3f %.1f", static_cast<double>(lines * line_bytes) / 1e6 / f.seconds,
                f.worst_stall_ms);
}

void run_xterm(qint64 bytes, const QStringList& sizes) {
    const XServer server;
    const qint64 lines = bytes / line_bytes;
    const double mb = static_cast<double>(lines * line_bytes) / 1e6;
    // Alternating, so that a change of the machine's load falls on both alike.
    constexpr int rounds = 2;
    double xterm_total = 0;
    double window_total = 0;
    QStringList xterm_rates;
    QStringList window_rates;
    double worst_stall_ms = 0;
    for (int round = 0; round < rounds; ++round) {
        const double seconds = xterm_seconds(lines * line_bytes, server.display());
        xterm_total += seconds;
        xterm_rates << fixed(mb / seconds, 2);
        const WindowFlood w = window_flood(sizes, server.display());
        window_total += mb / w.rate;
        window_rates << fixed(w.rate, 2);
        worst_stall_ms = std::max(worst_stall_ms, w.worst_stall_ms);
    }
    const QString name = u"side by side "_s + fixed(mb, 0) + u" MB, Xvfb"_s;
    row(name, u"xterm (socat → xterm -geometry 100x35), rounds"_s,
        xterm_rates.join(u" / "_s) + u" MB/s"_s);
    row(name, u"the window, same stream, rounds"_s, window_rates.join(u" / "_s) + u" MB/s"_s);
    row(name, u"the window's rate ÷ xterm's"_s, fixed(xterm_total / window_total, 2) + u"×"_s);
    row(name, u"the window's worst GUI stall"_s, fixed(worst_stall_ms) + u" ms"_s);
}

// Seconds qterminal takes to show a flood of `bytes`, counted as for xterm. qterminal as it
// comes (its settings made anew in a folder of its own: 1000 lines of scrollback), in a window
// of the pane's size; it closes when its command ends.
double qterminal_seconds(qint64 bytes, const QString& display) {
    Simulator sim(
        {u"--mode"_s, u"flood"_s, u"--bytes"_s, QString::number(bytes), u"--close-after-flood"_s});
    QTemporaryDir folder;
    QDir(folder.path()).mkpath(u"qterminal.org"_s);
    QFile settings(folder.filePath(u"qterminal.org/qterminal.ini"_s));
    if (!settings.open(QIODevice::WriteOnly) ||
        settings.write("[MainWindow]\nsize=@Size(800 600)\n") < 0 || !settings.flush())
        fail(u"cannot write qterminal's settings"_s);
    settings.close();
    const QString stamp = folder.filePath(u"start"_s);
    QProcess terminal;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"DISPLAY"_s, display);
    environment.insert(u"XDG_CONFIG_HOME"_s, folder.path());
    environment.remove(u"QT_QPA_PLATFORM"_s);
    terminal.setProcessEnvironment(environment);
    terminal.setStandardOutputFile(QProcess::nullDevice());
    terminal.setStandardErrorFile(QProcess::nullDevice());
    // qterminal splits its -e text into words as a shell does. The command notes its start,
    // and that socat copied the whole stream (it fails if the terminal goes away first).
    const QString done = folder.filePath(u"done"_s);
    const QString command = u"sh -c 'date +%s%N >"_s + stamp + u"; socat -u TCP:127.0.0.1:"_s +
                            QString::number(sim.port()) + u" STDOUT && touch "_s + done + u"'"_s;
    terminal.start(u"qterminal"_s, {u"-e"_s, command});
    if (!terminal.waitForStarted(10000))
        fail(u"cannot start qterminal (bench/setup.sh installs it)"_s);
    if (!terminal.waitForFinished(flood_timeout_ms) ||
        terminal.exitStatus() != QProcess::NormalExit)
        fail(u"qterminal did not show the flood"_s);
    const qint64 end_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
    QFile file(stamp);
    bool ok = file.open(QIODevice::ReadOnly);
    const qint64 start_ns = file.readAll().trimmed().toLongLong(&ok);
    if (!ok || start_ns <= 0 || start_ns >= end_ns)
        fail(u"qterminal's command did not note its start"_s);
    if (!QFile::exists(done))
        fail(u"qterminal ended before the whole flood went through"_s);
    return static_cast<double>(end_ns - start_ns) / 1e9;
}

void run_qterminal(qint64 bytes, const QStringList& sizes) {
    const XServer server;
    const qint64 lines = bytes / line_bytes;
    const double mb = static_cast<double>(lines * line_bytes) / 1e6;
    constexpr int rounds = 2; // alternating, as for xterm
    double terminal_total = 0;
    double window_total = 0;
    QStringList terminal_rates;
    QStringList window_rates;
    double worst_stall_ms = 0;
    for (int round = 0; round < rounds; ++round) {
        const double seconds = qterminal_seconds(lines * line_bytes, server.display());
        terminal_total += seconds;
        terminal_rates << fixed(mb / seconds, 2);
        const WindowFlood w = window_flood(sizes, server.display());
        window_total += mb / w.rate;
        window_rates << fixed(w.rate, 2);
        worst_stall_ms = std::max(worst_stall_ms, w.worst_stall_ms);
    }
    const QString name = u"side by side "_s + fixed(mb, 0) + u" MB, Xvfb"_s;
    row(name, u"qterminal (socat → qterminal -e, 800 × 600), rounds"_s,
        terminal_rates.join(u" / "_s) + u" MB/s"_s);
    row(name, u"the window (history unbounded), same stream, rounds"_s,
        window_rates.join(u" / "_s) + u" MB/s"_s);
    row(name, u"the window's rate ÷ qterminal's"_s,
        fixed(terminal_total / window_total, 2) + u"×"_s);
    row(name, u"the window's worst GUI stall"_s, fixed(worst_stall_ms) + u" ms"_s);
}

void run_part(const QString& part, const Options& o) {
    if (part == u"flood"_s)
        run_flood(part, o.flood_bytes, false);
    else if (part == u"segments"_s)
        run_flood(u"flood, a segment per line,"_s, o.flood_bytes, true);
    else if (part == u"logged"_s)
        run_flood(u"flood, session log on,"_s, o.flood_bytes, false, true);
    else if (part == u"memory"_s)
        run_memory(o.memory_bytes);
    else if (part == u"find"_s)
        run_find(o.memory_bytes);
    else if (part == u"trickle"_s)
        run_trickle(o.trickle_seconds);
    else if (part == u"stamps"_s)
        run_stamps(o.trickle_seconds, o.flood_bytes);
    else if (part == u"idle"_s)
        run_idle(o.idle_seconds);
    else if (part == u"disconnect"_s)
        run_disconnect();
    else if (part == u"rules"_s)
        run_rules(o.flood_bytes);
    else if (part == u"rule-toggle"_s)
        run_rule_toggle(o.memory_bytes);
    else if (part == u"command"_s)
        run_command();
    else if (part == u"filter"_s)
        run_filter(o.memory_bytes);
    else if (part == u"badrule"_s)
        run_badrule();
    else if (part == u"save"_s)
        run_save(o.memory_bytes);
    else if (part == u"longline"_s)
        run_longline(o.longline_bytes);
    else if (part == u"xterm"_s)
        run_xterm(o.xterm_bytes, o.sizes);
    else if (part == window_flood_part)
        run_window_flood(o.xterm_bytes);
    else if (part == u"qterminal"_s)
        run_qterminal(o.xterm_bytes, o.sizes);
    else if (part == u"stores"_s)
        bench::run_stores(o.store_bytes.isEmpty() ? QList<qint64>{20'000'000, 300'000'000}
                                                  : o.store_bytes);
    else if (store_parts.contains(part) && !o.store_bytes.isEmpty())
        bench::run_store_child(part.mid(6), o.store_bytes.first());
    else if (part == u"soak"_s)
        bench::run_soak(o.soak_minutes);
    else if (part == u"sessions"_s)
        bench::run_sessions(o.flood_bytes, o.trickle_seconds);
}

// ---- the command line ----

int number(const QStringList& args, int& i) {
    bool ok = false;
    const int value = i + 1 < args.size() ? args[++i].toInt(&ok) : 0;
    if (!ok || value <= 0)
        fail(args[i] + u" needs a positive number"_s);
    return value;
}

Options parse(const QStringList& args, QString& child) {
    Options o;
    for (int i = 1; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg == u"--child"_s && i + 1 < args.size()) {
            child = args[++i];
            continue;
        }
        if (arg == u"--help"_s) {
            std::printf("%s", usage.data());
            std::exit(0);
        }
        if (all_parts.contains(arg) || more_parts.contains(arg) || named_parts.contains(arg)) {
            o.parts << arg;
            continue;
        }
        const int start = i;
        if (arg == u"--flood-mb"_s)
            o.flood_bytes = number(args, i) * 1'000'000LL;
        else if (arg == u"--memory-mb"_s)
            o.memory_bytes = number(args, i) * 1'000'000LL;
        else if (arg == u"--trickle-seconds"_s)
            o.trickle_seconds = number(args, i);
        else if (arg == u"--idle-seconds"_s)
            o.idle_seconds = number(args, i);
        else if (arg == u"--xterm-mb"_s)
            o.xterm_bytes = number(args, i) * 1'000'000LL;
        else if (arg == u"--longline-mb"_s)
            o.longline_bytes = number(args, i) * 1'000'000LL;
        else if (arg == u"--store-mb"_s)
            o.store_bytes << number(args, i) * 1'000'000LL;
        else if (arg == u"--soak-minutes"_s)
            o.soak_minutes = number(args, i);
        else
            fail(u"unknown argument '"_s + arg + u"' (see --help)"_s);
        o.sizes << args.mid(start, i - start + 1);
    }
    if (o.parts.isEmpty())
        o.parts = all_parts + more_parts;
    return o;
}

// Runs each part in a process of its own, which prints its rows of the table.
int run_parts(const Options& o) {
    std::printf("| part | figure | value |\n|---|---|---|\n");
    std::fflush(stdout);
    for (const QString& part : o.parts) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    QStringList{u"--child"_s, part} + o.sizes);
        if (!child.waitForFinished(-1) || child.exitCode() != 0)
            return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    velqor::map_large_blocks(); // as the program does
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir storage; // the window's settings file goes here, not into the user's folder
    qputenv("LOCALAPPDATA", QFile::encodeName(storage.path()));
    // The sessions part closes windows of several sessions whose output nobody saved: what it
    // measures is the close, not the question a user would get first.
    if (QDir().mkpath(storage.path() + u"/Velqor Debug"_s)) {
        QFile settings(storage.path() + u"/Velqor Debug/Velqor_Debug.json"_s);
        if (settings.open(QIODevice::WriteOnly))
            settings.write(R"({"last_ip": "", "quit_without_asking": true})");
    }
    QApplication app(argc, argv);
    QString child;
    const Options options = parse(QCoreApplication::arguments(), child);
    if (child.isEmpty())
        return run_parts(options);
    run_part(child, options);
    return 0;
}
