// Diagnostics on standard error: "HH:MM:SS LEVEL:Velqor Debug: message", threshold INFO.
#pragma once

#include <string>
#include <string_view>

namespace velqor::log {

enum class Level { Debug = 10, Info = 20, Warning = 30, Error = 40 };

// The name of the one logger the program uses.
inline constexpr std::string_view logger_name = "Velqor Debug";

// Writes one record if `level` reaches the threshold. Safe to call from any thread.
void write(Level level, std::string_view message);

// Redirects records to `sink` instead of stderr (nullptr restores stderr); for tests.
using Sink = void (*)(const std::string& line);
void set_sink(Sink sink);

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
