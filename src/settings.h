// The settings file: one JSON object holding the last device address, {"last_ip": "..."}.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace velqor {

// The settings file's name for `app_name`: white space runs become "_", plus ".json".
QString settings_file_name(const QString& app_name);

// The exact file content for `last_ip`: {"last_ip": "<escaped>"}, pure ASCII, no line break.
QByteArray encode_settings(const QString& last_ip);

// Replaces the file at `path` atomically. Throws std::runtime_error when that fails.
void write_settings_file(const QString& path, const QString& last_ip);

struct LoadedSettings {
    QString last_ip;
};

// Reads a settings file's content (strict JSON, UTF-8). Throws std::runtime_error with the reason
// when the content is not usable settings.
LoadedSettings parse_settings(const QByteArray& content);

// The stored address (maybe empty), or nullopt when there is no file or it cannot be used; the
// latter is logged as a warning. Never throws.
std::optional<QString> read_settings_file(const QString& path);

} // namespace velqor
