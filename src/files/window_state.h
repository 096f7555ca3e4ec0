// The window's state between runs: its size, the pane's zoom and Follow Output, kept in
// window_state.json in the storage folder, a file of its own so the settings file is not touched:
// {"width": 1024, "height": 700, "maximized": false, "zoom": 2, "follow_output": true}.
// While File ▸ Reopen Sessions at Start is on, the sessions of the run follow:
// ..., "sessions": [{"address": "10.0.0.5", "connected": true}, ...], "current_session": 0}.
#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

namespace velqor {

inline constexpr const char* window_state_file_name = "window_state.json";

// A session (a tab) of the last run: the address in its field and whether it was connected.
struct OpenSession {
    QString address;
    bool connected = false;
    friend bool operator==(const OpenSession&, const OpenSession&) = default;
};

struct WindowState {
    // The size of the window when not maximized; 0 while none is known (the window's own).
    int width = 0;
    int height = 0;
    bool maximized = false;
    // Zoom steps of the pane's font away from its first size (View ▸ Zoom In, Zoom Out).
    int zoom = 0;
    bool follow_output = true;
    // The sessions to open again at start, in tab order, and the one in front (none: the file
    // has neither member).
    std::vector<OpenSession> sessions;
    int current_session = 0;

    // What a file may hold; anything outside makes it unusable.
    static constexpr int min_side = 100;
    static constexpr int max_side = 100'000;
    static constexpr int max_zoom = 100;
    static constexpr int max_sessions = 64;
    static constexpr int max_address = 255;

    friend bool operator==(const WindowState&, const WindowState&) = default;
};

// The file's content: every member, in the order above, no line break; the sessions only when
// there are any.
QByteArray encode_window_state(const WindowState& state);

// Reads the content (strict JSON object; members may be missing, then they keep their
// defaults). Throws std::runtime_error with the reason when it is not a usable window state:
// not a JSON object, a member of the wrong kind, or a number out of range.
WindowState parse_window_state(const QByteArray& content);

// What reading the file found.
struct WindowStateFile {
    WindowState state; // the defaults when the file can't be used
    bool exists = false;
    QString problem; // empty, or why the file can't be used
    // The file can't be used but holds something: a regular file to be kept before it is written
    // over.
    bool keep_copy = false;
};

// Reads the file at `path` (only a regular file, at most 64 KB). Never throws.
WindowStateFile read_window_state_file(const QString& path);

// Replaces the file at `path` whole (replace_file); an empty text or why it failed.
QString write_window_state_file(const QString& path, const WindowState& state);

} // namespace velqor
