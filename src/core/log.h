// Diagnostics on standard error: "HH:MM:SS LEVEL:Velqor Debug: message", threshold INFO. While
// the window is up the same lines also go to the diagnostic log file in the storage folder,
// and the messages of warnings and errors to the window.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace velqor::log {

enum class Level { Debug = 10, Info = 20, Warning = 30, Error = 40 };

// The name of the one logger the program uses.
inline constexpr std::string_view logger_name = "Velqor Debug";

// Writes one record if `level` reaches the threshold. Safe to call from any thread.
void write(Level level, std::string_view message);

// Redirects records to `sink` instead of stderr (nullptr restores stderr); for tests. The
// diagnostic log file and the warning hook get them as well.
using Sink = void (*)(const std::string& line);
void set_sink(Sink sink);

// The diagnostic log file's name in the storage folder, and the size at which it is rotated.
inline constexpr std::string_view file_name = "velqor_debug.log";
inline constexpr std::uintmax_t file_limit = 1024 * 1024;

// Gets the message of every record at WARNING or above, on the thread that wrote the record,
// while a lock is held: it must not log, and should only hand the message on.
using WarningHook = std::function<void(const std::string& message)>;

// From now on every record written also goes to the file `file` (unless `file` is empty), and
// the message of every warning (not the errors) to `hook` (if set), in place of what was attached
// before. The file is opened for each record and closed again; it is created readable by the
// user alone, and only a regular file is written to (never through a symbolic link). When a
// record would take it past `limit` bytes, it is renamed to `file` + ".1" (replacing the one
// there) and a new one is started. A file that cannot be written never stops the program: the
// records still go to stderr, which is told once, as is the hook.
void attach(const void* owner, std::filesystem::path file, WarningHook hook,
            std::uintmax_t limit = file_limit);

// Undoes attach() if `owner` made the last one. Once it returns, the hook is not running and
// is not called again.
void detach(const void* owner);

inline void debug(std::string_view m) {
    write(Level::Debug, m);
}
inline void info(std::string_view m) {
    write(Level::Info, m);
}
inline void warning(std::string_view m) {
    write(Level::Warning, m);
}
inline void error(std::string_view m) {
    write(Level::Error, m);
}

} // namespace velqor::log
