// The part "sessions": four device sessions (tabs) at once, each against a simulator of its own:
// a flood in all four against one session's flood in the same run, a trickle in all four, and
// closing the window with the four connected.
#include "bench_common.h"

#include "session/device_session.h"
#include "simulator.h"
#include "window/velqor_debug_window.h"

#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using Window = VelqorDebugLoggingToolWindow;

namespace bench {
namespace {

constexpr int sessions = 4;

// The window with `sessions` tabs, each with the simulator of its own started with `arguments`,
// not yet connected; the last tab is in front.
struct Tabs {
    explicit Tabs(const QStringList& arguments) {
        for (int i = 0; i < sessions; ++i)
            simulators.push_back(std::make_unique<Simulator>(arguments));
        window.resize(800, 600);
        window.show();
        for (int i = 0; i < sessions; ++i) {
            if (i > 0 && window.new_session() != i)
                fail(u"New Session made no tab of its own"_s);
            documents.push_back(window.output_text->document());
        }
        QTest::qWait(200); // the first paint and layout of the window
    }

    // Connects each tab to its simulator as a user does (the tab to the front, Connect), from
    // the first to the last; `on_output(i, text)` then sees the text of every insert into tab
    // i's pane, right after it.
    void connect(const std::function<void(int, const QString&)>& on_output) {
        for (int i = 0; i < sessions; ++i) {
            window.set_current_session(i);
            connect_window(window, simulators[std::size_t(i)]->port());
            TelnetThread* worker = window.session(i)->worker();
            if (!worker)
                fail(u"Connect started no worker in tab "_s + QString::number(i + 1));
            when_shown(window.output_text->document(), &window,
                       [on_output, i](const QString& text) { on_output(i, text); });
        }
    }

    bool all_connected() const {
        for (int i = 0; i < sessions; ++i) {
            if (!window.session(i)->link_up())
                return false;
        }
        return true;
    }

    std::vector<std::unique_ptr<Simulator>> simulators;
    Window window;
    std::vector<const QTextDocument*> documents; // tab by tab
};

// Line `index` of the simulator's flood as the pane shows it (without its colours).
QString flood_line_text(qint64 index) {
    QString line = QString::asprintf("%08lld INFO vid0 frame ok ", index % 100'000'000);
    // The device pads it with letters to line_bytes, CR LF and the colour sequences included.
    constexpr int sequence_bytes = 5 + 4 + 5 + 4 + 5 + 4;
    for (qint64 k = 0; line.size() + sequence_bytes + 2 < line_bytes; ++k)
        line += QChar(u'a' + int((index + k) % 26));
    return line;
}

// Ends the bench unless `document` holds the flood's `lines` lines, each as sent, in order, and
// nothing else.
void check_whole_flood(const QTextDocument& document, qint64 lines, int tab) {
    QTextBlock block = document.firstBlock();
    for (qint64 index = 0; index < lines; ++index, block = block.next()) {
        const QString expected = flood_line_text(index);
        const QString got = block.isValid() ? visible_text(block) : u"(the end)"_s;
        if (got != expected)
            fail(u"tab %1's pane is not its device's stream: line %2 is \"%3\", not \"%4\""_s
                     .arg(tab + 1)
                     .arg(index)
                     .arg(got, expected));
    }
    for (; block.isValid(); block = block.next()) {
        if (!block.text().isEmpty())
            fail(u"tab %1's pane holds more than its device's stream: \"%2\""_s.arg(tab + 1).arg(
                block.text()));
    }
}

// Closes `window` with its sessions connected: the close() call, and for each session the time
// from the call to its worker's end.
void close_with_all_connected(Window& window, const QString& name) {
    QElapsedTimer clock;
    std::array<std::atomic<qint64>, sessions> stopped_ns{};
    std::vector<TelnetThread*> workers;
    std::vector<QMetaObject::Connection> ends;
    for (int i = 0; i < sessions; ++i) {
        if (!window.session(i)->link_up())
            fail(u"tab "_s + QString::number(i + 1) + u" is not connected before the close"_s);
        workers.push_back(window.session(i)->worker());
        stopped_ns[std::size_t(i)] = -1;
        // Emitted by the worker's thread as it ends.
        ends.push_back(QObject::connect(
            workers.back(), &QThread::finished, workers.back(),
            [&clock, &stopped_ns, i] { stopped_ns[std::size_t(i)] = clock.nsecsElapsed(); },
            Qt::DirectConnection));
    }
    clock.start();
    if (!window.close())
        fail(u"the window did not close"_s);
    const double close_ms = clock.nsecsElapsed() / 1e6;
    QStringList each;
    double slowest_ms = 0;
    for (int i = 0; i < sessions; ++i) {
        const qint64 ns = stopped_ns[std::size_t(i)];
        if (!workers[std::size_t(i)]->isFinished() || ns < 0)
            fail(u"tab "_s + QString::number(i + 1) + u"'s worker still runs after the close"_s);
        each << fixed(ns / 1e6);
        slowest_ms = std::max(slowest_ms, ns / 1e6);
    }
    for (const QMetaObject::Connection& end : ends)
        QObject::disconnect(end);
    row(name, u"close() to its return / each worker finished (slowest)"_s,
        fixed(close_ms) + u" ms / "_s + each.join(u", "_s) + u" ms ("_s + fixed(slowest_ms) +
            u")"_s);
}

struct SessionsFlood {
    double seconds = 0;
    double clicks_ms = 0; // the four Connect clicks' own handling
    double worst_stall_ms = 0;
};

// The flood in each of the four tabs at once, `lines` lines each: from the first Connect to the
// last line in the last pane; then each pane checked for its whole stream.
SessionsFlood flood_in_all(qint64 lines) {
    Tabs tabs({u"--mode"_s, u"flood"_s, u"--bytes"_s, QString::number(lines * line_bytes)});
    SessionsFlood figures;
    std::array<bool, sessions> done{};
    int left = sessions;
    QEventLoop loop;
    QElapsedTimer clock;
    clock.start();
    tabs.connect([&](int i, const QString&) {
        if (!done[std::size_t(i)] && shows_line(*tabs.documents[std::size_t(i)], lines - 1)) {
            done[std::size_t(i)] = true;
            if (--left == 0)
                loop.quit();
        }
    });
    figures.clicks_ms = clock.nsecsElapsed() / 1e6;
    auto stalls = std::make_unique<StallMeter>(); // from the end of the clicks on, as the flood
    if (left > 0 && !run(loop, flood_timeout_ms))
        fail(u"the flood did not arrive in every pane in time"_s);
    figures.seconds = clock.nsecsElapsed() / 1e9;
    figures.worst_stall_ms = stalls->worst_ms();
    stalls.reset();
    for (int i = 0; i < sessions; ++i)
        check_whole_flood(*tabs.documents[std::size_t(i)], lines, i);
    return figures;
}

void run_flood_in_all(qint64 flood_bytes) {
    const qint64 lines = flood_bytes / line_bytes;
    const double mb = double(lines * line_bytes) / 1e6;
    // One session's flood before and after the four, so that a change of the machine's load
    // shows as a difference between the two.
    const FloodRun before = flood_once(lines);
    const SessionsFlood four = flood_in_all(lines);
    const FloodRun after = flood_once(lines);

    const double one_rate = 2 * mb / (before.seconds + after.seconds);
    const double combined_rate = sessions * mb / four.seconds;
    const QString name = u"sessions: flood "_s + fixed(mb, 0) + u" MB in each of "_s +
                         QString::number(sessions) + u" tabs"_s;
    row(name, u"combined rate, first Connect to the last line in the last pane"_s,
        fixed(combined_rate, 2) + u" MB/s ("_s + fixed(sessions * mb, 0) + u" MB in "_s +
            fixed(four.seconds, 2) + u" s)"_s);
    row(name, u"one session's rate, same run, before / after"_s,
        fixed(mb / before.seconds, 2) + u" / "_s + fixed(mb / after.seconds, 2) + u" MB/s"_s);
    row(name, u"combined ÷ one session's (the mean of both)"_s,
        fixed(combined_rate / one_rate * 100, 0) + u" %"_s);
    row(name, u"the window's worst answer (10 ms timer lateness); one session's"_s,
        fixed(four.worst_stall_ms) + u" ms; "_s + fixed(before.worst_stall_ms) + u", "_s +
            fixed(after.worst_stall_ms) + u" ms"_s);
    row(name, u"the four Connect clicks' handling"_s, fixed(four.clicks_ms) + u" ms"_s);
    row(name, u"every pane holds its device's whole stream, line by line"_s, u"yes"_s);
}

// The trickle in each of the four tabs for `seconds`, then the window closed with all four
// connected and their lines still arriving.
void run_trickle_in_all(int seconds) {
    Tabs tabs({u"--mode"_s, u"trickle"_s, u"--rate"_s, u"1000"_s});
    std::vector<qint64> delays;
    std::array<qint64, sessions> chunks{};
    const double cpu_before = cpu_seconds();
    QElapsedTimer clock;
    clock.start();
    tabs.connect([&](int i, const QString& text) {
        add_delays(text, delays);
        ++chunks[std::size_t(i)];
    });
    QEventLoop loop;
    run(loop, seconds * 1000);
    const double cpu = (cpu_seconds() - cpu_before) / (clock.nsecsElapsed() / 1e9);
    for (int i = 0; i < sessions; ++i) {
        if (chunks[std::size_t(i)] == 0)
            fail(u"no trickle line reached tab "_s + QString::number(i + 1) + u"'s pane"_s);
    }
    std::sort(delays.begin(), delays.end());
    auto ms = [&](std::size_t percent) {
        return fixed(delays[delays.size() * percent / 100] / 1e3);
    };
    const QString name = u"sessions: trickle 1000 lines/s in each of "_s +
                         QString::number(sessions) + u" tabs, "_s + QString::number(seconds) +
                         u" s"_s;
    row(name, u"delay device write to pane p50 / p99, all four"_s,
        ms(50) + u" / "_s + ms(99) + u" ms ("_s + QString::number(delays.size()) + u" lines)"_s);
    row(name, u"CPU, whole process"_s, fixed(cpu * 100) + u" % of a core"_s);

    if (!tabs.all_connected())
        fail(u"a tab lost its connection during the trickle"_s);
    close_with_all_connected(tabs.window, u"sessions: closing the window, "_s +
                                              QString::number(sessions) +
                                              u" tabs connected, lines arriving"_s);
}

} // namespace

void run_sessions(qint64 flood_bytes, int trickle_seconds) {
    run_flood_in_all(flood_bytes);
    run_trickle_in_all(trickle_seconds);
}

} // namespace bench
