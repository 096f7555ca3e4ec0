// The settings file: one JSON object holding the last device address, {"last_ip": "..."}, and
// each option that is off unless the user turns it on only while it is on:
// {"last_ip": "...", "log_sessions": true, "reconnect": true, "time_stamps": true,
// "history_limit": <lines>}.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace velqor {

// The settings file's name for `app_name`: white space runs become "_", plus ".json".
QString settings_file_name(const QString& app_name);

// The most lines a history limit may keep.
constexpr int max_history_limit = 100'000'000;

struct LoadedSettings {
    QString last_ip;
    // Each option is on only for the JSON value true.
    bool log_sessions = false;
    bool reconnect = false;
    bool time_stamps = false;
    // Lines the pane keeps, or 0 for all: a whole number from 1 to max_history_limit, anything
    // else leaves the history unlimited.
    int history_limit = 0;

    friend bool operator==(const LoadedSettings&, const LoadedSettings&) = default;
};

// The exact file content: {"last_ip": "<escaped>"}, pure ASCII, no line break; each option that
// is on follows as a member with the value true, in the order of LoadedSettings, so with every
// option off the file has the bytes it always had.
QByteArray encode_settings(const LoadedSettings& settings);

// Replaces the file at `path` atomically. Throws std::runtime_error when that fails.
void write_settings_file(const QString& path, const LoadedSettings& settings);

// Reads a settings file's content (strict JSON, UTF-8). Throws std::runtime_error with the reason
// when the content is not usable settings.
LoadedSettings parse_settings(const QByteArray& content);

// The stored settings (the address maybe empty), or nullopt when there is no file or it cannot be
// used; the latter is logged as a warning. Never throws.
std::optional<LoadedSettings> read_settings_file(const QString& path);

} // namespace velqor
