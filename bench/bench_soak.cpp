// The part "soak": the real window against the simulator's day of mixed traffic for a number of
// minutes (the short form of a longer run): a trickle of log lines, bursts of a few MB, the
// device restarting (Reconnect Automatically on), a history limit of 1 000 000 lines, session
// logs on. Prints the process's RSS, open files and the window's worst answer every minute,
// then the RSS growth over the last two thirds and the open files at the start and the end.
#include "bench_common.h"

#include "simulator.h"
#include "window/velqor_debug_window.h"

#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFileInfo>
#include <QStatusBar>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>

#include <vector>

using namespace Qt::StringLiterals;

namespace bench {
namespace {

constexpr int history_limit = 1'000'000;

int open_files() {
    return int(QDir(u"/proc/self/fd"_s).entryList(QDir::NoDotAndDotDot | QDir::System).size());
}

// Bytes in the files under `folder`.
qint64 folder_bytes(const QString& folder) {
    qint64 total = 0;
    QDirIterator files(folder, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext())
        total += QFileInfo(files.next()).size();
    return total;
}

void wait(int ms) {
    QEventLoop loop; // not QTest::qWait, which wakes every few milliseconds itself
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

void run_soak(int minutes) {
    // The device first sends a tenth more lines than the limit, so that the pane is full well
    // within the first third and the last two thirds show the steady state.
    const qint64 first_flood = qint64(history_limit + history_limit / 10) * line_bytes;
    DeviceSim sim({u"--mode"_s, u"day"_s, u"--rate"_s, u"100"_s, u"--burst-every-s"_s, u"45"_s,
                   u"--restart-every-s"_s, u"150"_s, u"--bytes"_s, QString::number(first_flood)},
                  true);
    if (!sim.started())
        fail(u"cannot start the simulator"_s);
    VelqorDebugLoggingToolWindow window;
    window.resize(800, 600);
    window.show();
    window.set_history_limit(history_limit);
    window.log_sessions_action->setChecked(true);
    window.reconnect_action->setChecked(true);
    QTest::qWait(200);
    const QTextDocument& document = *window.output_text->document();
    const QString logs = window.logs_path();

    StallMeter stalls;
    std::unique_ptr<StallMeter> stalls_when_full; // from the moment the pane is full
    connect_window(window, sim.port());
    if (!window.telnet_thread)
        fail(u"Connect started no worker"_s);
    int reconnects = 0;
    QObject::connect(window.telnet_thread, &TelnetThread::event_occurred, &window,
                     [&](const velqor::WorkerEvent& event) {
                         reconnects += event.kind == velqor::WorkerEvent::Kind::reconnected;
                     });
    const auto connected = [&] {
        return window.statusbar->currentMessage().startsWith(u"Connected to"_s);
    };
    if (!wait_until(connected, 10000))
        fail(u"no connection to the simulator"_s);
    const int files_at_start = open_files();
    QElapsedTimer clock;
    clock.start();
    double full_after_s = -1;
    QTimer watch; // when the pane is full
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (full_after_s < 0 && document.blockCount() > history_limit) {
            full_after_s = clock.elapsed() / 1e3;
            stalls_when_full = std::make_unique<StallMeter>();
        }
    });
    watch.start(1000);

    std::vector<double> rss; // at the end of each minute
    for (int minute = 1; minute <= minutes; ++minute) {
        wait(60'000);
        rss.push_back(rss_mb());
        row(u"soak"_s, u"minute "_s + QString::number(minute),
            u"RSS "_s + fixed(rss.back()) + u" MB, "_s + QString::number(open_files()) +
                u" open files, "_s + QString::number(document.blockCount() - 1) +
                u" lines in the pane, worst answer "_s + fixed(stalls.take_recent_ms()) +
                u" ms, "_s + QString::number(reconnects) + u" reconnects so far"_s);
    }
    // The files at the end are counted while connected, as at the start.
    if (!wait_until(connected, 20000))
        fail(u"not connected at the end"_s);
    const int files_at_end = open_files();
    const double worst_ms = stalls.worst_ms();
    const double worst_full_ms = stalls_when_full ? stalls_when_full->worst_ms() : -1;
    const qint64 logged = folder_bytes(logs);
    window.disconnect_button->click();

    const QString name = u"soak "_s + QString::number(minutes) + u" min"_s;
    const int third = std::max(1, minutes / 3);
    const double from = rss[std::size_t(third - 1)];
    row(name,
        u"RSS growth over the last two thirds (minute "_s + QString::number(third) + u" to "_s +
            QString::number(minutes) + u")"_s,
        fixed(from) + u" → "_s + fixed(rss.back()) + u" MB: "_s +
            fixed((rss.back() - from) / from * 100, 2) + u" %"_s);
    row(name, u"open files at the start / the end (both connected, a session log open)"_s,
        QString::number(files_at_start) + u" / "_s + QString::number(files_at_end));
    row(name, u"the window's worst answer (10 ms timer lateness): all / once the pane was full"_s,
        fixed(worst_ms) + u" / "_s + fixed(worst_full_ms) + u" ms (full after "_s +
            fixed(full_after_s, 0) + u" s)"_s);
    row(name, u"reconnects / session logs written"_s,
        QString::number(reconnects) + u" / "_s + fixed(double(logged) / 1e6) + u" MB"_s);
}

} // namespace bench
