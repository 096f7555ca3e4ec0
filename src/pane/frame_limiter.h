// Puts off a repaint of a window that would come sooner than a display frame after the last one
// to the frame's end. Changes of the widgets take effect at once (a grab shows them); only the
// drawing into the window is batched. A device printing a line at a time gives the pane a chunk
// per line, and each chunk changes and scrolls it. Qt draws the widgets of a window together,
// on the window's update request, so the pane's repaints are batched by holding the window's.
#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

class QWidget;

namespace velqor {

class FrameLimiter : public QObject {
public:
    // A clock in milliseconds; tests pass their own.
    using Clock = std::function<qint64()>;

    // Watches `window`'s repaint requests; `clock` defaults to a monotonic clock.
    explicit FrameLimiter(QWidget* window, Clock clock = {});

    static constexpr qint64 frame_ms = 16; // a display frame at 60 Hz

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* window_;
    Clock clock_;
    qint64 last_repaint_ = -1; // -1: none yet
    QTimer timer_;
};

} // namespace velqor
