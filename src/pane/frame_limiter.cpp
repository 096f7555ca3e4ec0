#include "pane/frame_limiter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QWidget>

#include <algorithm>

namespace velqor {

FrameLimiter::FrameLimiter(QWidget* window, Clock clock)
    : window_(window), clock_(std::move(clock)) {
    if (!clock_) {
        clock_ = [started = std::make_shared<QElapsedTimer>()] {
            if (!started->isValid())
                started->start();
            return started->elapsed();
        };
    }
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] {
        QCoreApplication::postEvent(window_, new QEvent(QEvent::UpdateRequest),
                                    Qt::LowEventPriority);
    });
    window_->installEventFilter(this);
}

bool FrameLimiter::eventFilter(QObject* watched, QEvent* event) {
    if (watched != window_ || event->type() != QEvent::UpdateRequest)
        return false;
    if (timer_.isActive())
        return true; // the frame's repaint is already due
    // One reading: a second one could be past the frame already, and a timer started with a
    // negative interval would never post the request swallowed here.
    const qint64 now = clock_();
    if (last_repaint_ >= 0 && now - last_repaint_ < frame_ms) {
        timer_.start(int(std::max<qint64>(0, frame_ms - (now - last_repaint_))));
        return true;
    }
    last_repaint_ = now;
    return false;
}

} // namespace velqor
