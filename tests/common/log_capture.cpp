/*
 * Routes log records through a sink into one mutex-guarded list shared by the process, which
 * messages() filters by level.
 */
#include "log_capture.h"

#include "core/log.h"

#include <mutex>
#include <string>
#include <vector>

namespace {

std::mutex mutex;
std::vector<std::string> lines;

void keep(const std::string& line) {
    std::lock_guard lock(mutex);
    lines.push_back(line);
}

} // namespace

LogCapture::LogCapture() {
    // The list outlives each capture, so leftovers from an earlier one go before the sink is set.
    clear();
    velqor::log::set_sink(keep);
}

LogCapture::~LogCapture() {
    velqor::log::set_sink(nullptr);
}

void LogCapture::clear() {
    std::lock_guard lock(mutex);
    lines.clear();
}

QStringList LogCapture::messages(std::string_view level) const {
    const std::string marker =
        std::string(level) + ':' + std::string(velqor::log::logger_name) + ": ";
    std::lock_guard lock(mutex);
    QStringList found;
    for (const std::string& line : lines) {
        // Whatever precedes the marker is cut too: "x ERROR:name: full" yields "full".
        if (const auto at = line.find(marker); at != std::string::npos)
            found << QString::fromStdString(line.substr(at + marker.size()));
    }
    return found;
}
