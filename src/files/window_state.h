// The window's state between runs: its size, the pane's zoom and Follow Output, kept in
// window_state.json in the storage folder, a file of its own so the settings file is not touched:
// {"width": 1024, "height": 700, "maximized": false, "zoom": 2, "follow_output": true}.
#pragma once

#include <QByteArray>
#include <QString>

namespace velqor {

inline constexpr const char* window_state_file_name = "window_state.json";

struct WindowState {
    // The size of the window when not maximized; 0 while none is known (the window's own).
    int width = 0;
    int height = 0;
    bool maximized = false;
    // Zoom steps of the pane's font away from its first size (View ▸ Zoom In, Zoom Out).
    int zoom = 0;
    bool follow_output = true;

    // What a file may hold; anything outside makes it unusable.
    static constexpr int min_side = 100;
    static constexpr int max_side = 100'000;
    static constexpr int max_zoom = 100;

    friend bool operator==(const WindowState&, const WindowState&) = default;
};

// The file's content: every member, in the order above, pure ASCII, no line break.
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
