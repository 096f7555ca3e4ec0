#include "core/log.h"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace velqor::log {
namespace {

std::mutex write_mutex;
// Records below INFO are not written.
constexpr Level threshold = Level::Info;
std::atomic<Sink> sink{nullptr};

const char* level_name(Level level) {
    switch (level) {
    case Level::Debug:
        return "DEBUG";
    case Level::Info:
        return "INFO";
    case Level::Warning:
        return "WARNING";
    case Level::Error:
        return "ERROR";
    }
    return "INFO";
}

std::string format_record(int hour, int minute, int second, Level level, std::string_view message) {
    char stamp[16];
    std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d", hour, minute, second);
    std::string line = stamp;
    line += ' ';
    line += level_name(level);
    line += ':';
    line += logger_name;
    line += ": ";
    line += message;
    return line;
}

} // namespace

void write(Level level, std::string_view message) {
    if (static_cast<int>(level) < static_cast<int>(threshold))
        return;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    const std::string line =
        format_record(local.tm_hour, local.tm_min, local.tm_sec, level, message);
    std::lock_guard lock(write_mutex);
    if (Sink s = sink.load()) {
        s(line);
        return;
    }
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

void set_sink(Sink s) {
    sink = s;
}

} // namespace velqor::log
