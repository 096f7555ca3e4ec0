// The settings file: one JSON object holding the last device address, {"last_ip": "..."}, and
// each option that is off unless the user turns it on only while it is on:
// {"last_ip": "...", "log_sessions": true, "reconnect": true, "time_stamps": true,
// "history_limit": <lines>, "reopen_sessions": true, "quit_without_asking": true}.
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
    // File ▸ Reopen Sessions at Start.
    bool reopen_sessions = false;
    // "Don't ask again" when quitting with several sessions whose output is not kept.
    bool quit_without_asking = false;

    friend bool operator==(const LoadedSettings&, const LoadedSettings&) = default;
};

// The exact file content: {"last_ip": "<escaped>"}, pure ASCII, no line break; each option that
// is on follows as a member with the value true, in the order of LoadedSettings, so with every
// option off the file has the bytes it always had.
QByteArray encode_settings(const LoadedSettings& settings);

// Replaces the file at `path` atomically (a failed write leaves the earlier file as it was).
// Throws std::runtime_error when that fails.
void write_settings_file(const QString& path, const LoadedSettings& settings);

// Reads a settings file's content (strict JSON, UTF-8). Throws std::runtime_error with the reason
// when the content is not usable settings.
LoadedSettings parse_settings(const QByteArray& content);

// The options still recognisable in content that parse_settings refuses (a member of the wrong
// kind, a stray comma, a cut file): each option as parse_settings takes it, found by its member
// in the text when the content is not JSON at all. The address stays empty.
LoadedSettings salvage_settings(const QByteArray& content);

// What reading the settings file found.
struct SettingsFile {
    // The stored settings (the address maybe empty); for a file that cannot be used, the options
    // that salvage_settings still finds in it.
    LoadedSettings settings;
    bool exists = false;
    // Empty, or why the file cannot be used (logged as a warning).
    QString problem;
    // The file can't be used but holds something: a regular file to be kept before the
    // settings are written over it.
    bool keep_copy = false;
};

// Reads the settings file at `path`. No file is no problem; one that cannot be used is logged as
// a warning. Never throws.
SettingsFile read_settings_file(const QString& path);

// Keeps a copy of the settings file at `path` beside it, before the settings are written over
// it: "<file>.unreadable", or, when an earlier copy holds that name, "<file>.unreadable-<date>-
// <time>" (an earlier copy is never replaced). Returns the copy's path; throws
// std::runtime_error with the reason when no copy could be made.
QString keep_settings_copy(const QString& path);

} // namespace velqor
