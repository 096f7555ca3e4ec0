// What the parts in files of their own share: printing a row of the table, the process's
// figures from /proc, and the meter of the event loop's stalls. Linux only.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <utility>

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
// since the last take_recent_ms(). A modal dialog ends the bench.
class StallMeter {
public:
    StallMeter() {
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
        if (QWidget* modal = QApplication::activeModalWidget())
            fail(QStringLiteral("a message box opened: ") + modal->windowTitle());
        const qint64 now = clock_.nsecsElapsed();
        const qint64 late = now - last_ns_ - interval_ms * 1'000'000LL;
        worst_ns_ = std::max(worst_ns_, late);
        recent_ns_ = std::max(recent_ns_, late);
        last_ns_ = now;
    }

    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ns_ = 0;
    qint64 worst_ns_ = 0;
    qint64 recent_ns_ = 0;
};

// The parts in files of their own.
void run_stores(const QList<qint64>& sizes);
void run_store_child(const QString& store, qint64 bytes);
void run_soak(int minutes);

} // namespace bench
