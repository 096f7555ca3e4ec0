// What the parts share: printing a row of the table, the process's figures from /proc, the meter
// of the event loop's stalls, and the simulator's flood and trickle as the window shows them.
// Linux only.
#pragma once

#include "simulator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QWidget>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace bench {

[[noreturn]] inline void fail(const QString& text) {
    std::fprintf(stderr, "velqor-bench: %s\n", qPrintable(text));
    std::fflush(stdout);
    std::_Exit(2);
}

inline void row(const QString& part, const QString& figure, const QString& value) {
    std::printf("| %s | %s | %s |\n", qPrintable(part), qPrintable(figure), qPrintable(value));
    std::fflush(stdout);
}

inline QString fixed(double value, int decimals = 1) {
    return QString::number(value, 'f', decimals);
}

// A "Name:   value" field of /proc/self/status (kB for memory fields), or -1.
inline long long status_field(const std::string& name) {
    std::ifstream file("/proc/self/status");
    std::string line;
    while (std::getline(file, line)) {
        if (line.rfind(name + ':', 0) == 0)
            return std::stoll(line.substr(name.size() + 1));
    }
    return -1;
}

// Resident memory now, in MB (10^6 bytes).
inline double rss_mb() {
    return static_cast<double>(status_field("VmRSS")) * 1024 / 1e6;
}

// Measures how late a 10 ms timer fires (the longest stall of the event loop), overall and
// since the last take_recent_ms(), and calls `sample`, if given, on every tick. A modal dialog
// ends the bench unless `dialogs_expected`.
class StallMeter {
public:
    explicit StallMeter(std::function<void()> sample = {}, bool dialogs_expected = false)
        : sample_(std::move(sample)), dialogs_expected_(dialogs_expected) {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(interval_ms);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
        clock_.start();
        timer_.start();
    }
    double worst_ms() const { return worst_ns_ / 1e6; }
    // The worst since the last call.
    double take_recent_ms() { return std::exchange(recent_ns_, 0) / 1e6; }

private:
    static constexpr int interval_ms = 10;

    void tick() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && !dialogs_expected_)
            fail(QStringLiteral("a message box opened: ") + modal->windowTitle());
        const qint64 now = clock_.nsecsElapsed();
        const qint64 late = now - last_ns_ - interval_ms * 1'000'000LL;
        worst_ns_ = std::max(worst_ns_, late);
        recent_ns_ = std::max(recent_ns_, late);
        last_ns_ = now;
        if (sample_)
            sample_();
    }

    std::function<void()> sample_;
    bool dialogs_expected_;
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ns_ = 0;
    qint64 worst_ns_ = 0;
    qint64 recent_ns_ = 0;
};

// CPU time of the whole process so far, in seconds.
inline double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Runs the event loop until `loop.quit()` or the time-out; false on the time-out.
inline bool run(QEventLoop& loop, int timeout_ms) {
    bool timed_out = false;
    QTimer::singleShot(timeout_ms, &loop, [&] {
        timed_out = true;
        loop.quit();
    });
    loop.exec();
    return !timed_out;
}

// ---- the simulator's flood and trickle ----

// The length of a flood line, CR LF included (the simulator's default).
inline constexpr int line_bytes = 90;
// The longest wait for a flood to arrive in the pane.
inline constexpr int flood_timeout_ms = 900'000;

// The simulator with `arguments` (its notes on standard error dropped); the bench ends if it
// does not start.
struct Simulator {
    explicit Simulator(const QStringList& arguments) : sim(arguments, true) {
        if (!sim.started())
            fail(QStringLiteral("cannot start the simulator"));
    }
    quint16 port() const { return sim.port(); }
    DeviceSim sim;
};

// The text of `block` without colour sequences: where a read ended inside one, its two parts
// show as text.
inline QString visible_text(const QTextBlock& block) {
    static const QRegularExpression sequence(QStringLiteral("\x1b\\[\\d+m"));
    return block.text().remove(sequence);
}

// Calls `on_shown(text)` with the text that goes into `document` (a pane's) right after it went
// in: what a session shows when its turn comes, not when its worker hands it over.
inline void when_shown(QTextDocument* document, QObject* context,
                       std::function<void(const QString&)> on_shown) {
    QObject::connect(document, &QTextDocument::contentsChange, context,
                     [document, on_shown = std::move(on_shown)](int at, int, int added) {
                         if (added <= 0)
                             return;
                         QTextCursor cursor(document);
                         cursor.setPosition(at);
                         cursor.setPosition(std::min(at + added, document->characterCount() - 1),
                                            QTextCursor::KeepAnchor);
                         on_shown(cursor.selectedText());
                     });
}

// Whether the pane holds line `last` of the simulator's flood completely: its last non-empty
// block starts with the line's counter and is as long as the first line (time stamps are drawn
// beside the text, not in it).
inline bool shows_line(const QTextDocument& document, qint64 last) {
    QTextBlock block = document.lastBlock();
    while (block.isValid() && block.length() <= 1)
        block = block.previous();
    const QString text = visible_text(block);
    return text.startsWith(QString::asprintf("%08lld ", last)) &&
           text.size() == visible_text(document.firstBlock()).size();
}

// Delays, in microseconds, from the "T=<steady micros>;" stamps of a trickle's `text` to now.
inline void add_delays(const QString& text, std::vector<qint64>& delays) {
    const qint64 now = std::chrono::duration_cast<std::chrono::microseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count();
    for (qsizetype at = text.indexOf(u"T="); at >= 0; at = text.indexOf(u"T=", at + 2)) {
        const qsizetype end = text.indexOf(u';', at);
        bool ok = false;
        const qint64 sent = text.mid(at + 2, end - at - 2).toLongLong(&ok);
        if (end > at && ok)
            delays.push_back(now - sent);
    }
}

// The flood part's measure (bench_window.cpp): one window, one simulator, `lines` flood lines.
struct FloodRun {
    double seconds = 0;        // from the Connect click to the last line in the pane
    double worst_stall_ms = 0; // meanwhile
};
FloodRun flood_once(qint64 lines);

// The parts in files of their own.
void run_stores(const QList<qint64>& sizes);
void run_store_child(const QString& store, qint64 bytes);
void run_soak(int minutes);
void run_sessions(qint64 flood_bytes, int trickle_seconds);

} // namespace bench
