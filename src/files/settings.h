// The settings file: one JSON object holding the last device address, {"last_ip": "..."}, and,
// only while session logging is on, {"last_ip": "...", "log_sessions": true}; only while the
// pane's history is limited, "history_limit": <lines> follows.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace velqor {

// The settings file's name for `app_name`: white space runs become "_", plus ".json".
QString settings_file_name(const QString& app_name);

// The exact file content: {"last_ip": "<escaped>"}, pure ASCII, no line break; with
// `log_sessions` the member "log_sessions": true follows, with a `history_limit` above 0 the
// member "history_limit": <lines>, and without them the file has the bytes it always had.
QByteArray encode_settings(const QString& last_ip, bool log_sessions = false,
                           int history_limit = 0);

// Replaces the file at `path` atomically. Throws std::runtime_error when that fails.
void write_settings_file(const QString& path, const QString& last_ip, bool log_sessions = false,
                         int history_limit = 0);

// The most lines a history limit may keep.
constexpr int max_history_limit = 100'000'000;

struct LoadedSettings {
    QString last_ip;
    bool log_sessions = false; // on only for the JSON value true
    // Lines the pane keeps, or 0 for all: a whole number from 1 to max_history_limit, anything
    // else leaves the history unlimited.
    int history_limit = 0;

    friend bool operator==(const LoadedSettings&, const LoadedSettings&) = default;
};

// Reads a settings file's content (strict JSON, UTF-8). Throws std::runtime_error with the reason
// when the content is not usable settings.
LoadedSettings parse_settings(const QByteArray& content);

// The stored settings (the address maybe empty), or nullopt when there is no file or it cannot be
// used; the latter is logged as a warning. Never throws.
std::optional<LoadedSettings> read_settings_file(const QString& path);

} // namespace velqor
