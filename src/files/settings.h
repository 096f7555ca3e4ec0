// The settings file: one JSON object holding the last device address, {"last_ip": "..."}, and,
// only while session logging is on, {"last_ip": "...", "log_sessions": true}.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace velqor {

// The settings file's name for `app_name`: white space runs become "_", plus ".json".
QString settings_file_name(const QString& app_name);

// The exact file content: {"last_ip": "<escaped>"}, pure ASCII, no line break; with
// `log_sessions` the member "log_sessions": true follows, and without it the file has the bytes
// it always had.
QByteArray encode_settings(const QString& last_ip, bool log_sessions = false);

// Replaces the file at `path` atomically. Throws std::runtime_error when that fails.
void write_settings_file(const QString& path, const QString& last_ip, bool log_sessions = false);

struct LoadedSettings {
    QString last_ip;
    bool log_sessions = false; // on only for the JSON value true

    friend bool operator==(const LoadedSettings&, const LoadedSettings&) = default;
};

// Reads a settings file's content (strict JSON, UTF-8). Throws std::runtime_error with the reason
// when the content is not usable settings.
LoadedSettings parse_settings(const QByteArray& content);

// The stored settings (the address maybe empty), or nullopt when there is no file or it cannot be
// used; the latter is logged as a warning. Never throws.
std::optional<LoadedSettings> read_settings_file(const QString& path);

} // namespace velqor
