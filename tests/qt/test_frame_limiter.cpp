// The frame limiter: a repaint request that comes within a frame of the last repaint is held and
// repainted at the frame's end, however the clock moves meanwhile.
#include "pane/frame_limiter.h"

#include "support.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTest>
#include <QWidget>

#include <deque>

namespace {

// A window that counts the repaint requests reaching it past the limiter.
class CountingWindow : public QWidget {
public:
    int repaints = 0;

protected:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::UpdateRequest) {
            ++repaints;
            return true;
        }
        return QWidget::event(event);
    }
};

// Gives `readings` one per call, then keeps giving the last one.
velqor::FrameLimiter::Clock scripted_clock(std::deque<qint64> readings) {
    return [readings = std::move(readings)]() mutable {
        const qint64 now = readings.front();
        if (readings.size() > 1)
            readings.pop_front();
        return now;
    };
}

void request_repaint(QWidget& window) {
    QEvent request(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(&window, &request);
}

} // namespace

class TestFrameLimiter : public QObject {
    Q_OBJECT

private slots:
    void held_request_is_repainted_data() {
        QTest::addColumn<QList<qint64>>("readings");
        // The first request repaints at 0; the second comes at 5 ms and is held to 16 ms.
        QTest::newRow("steady clock") << QList<qint64>{0, 5, 16};
        // The clock moves on by more than a frame while the held request is handled (a busy
        // machine, a debugger): the held request must still be repainted.
        QTest::newRow("clock jumps while holding") << QList<qint64>{0, 5, 40};
    }
    void held_request_is_repainted() {
        QFETCH(QList<qint64>, readings);
        CountingWindow window;
        velqor::FrameLimiter limiter(&window, scripted_clock({readings.begin(), readings.end()}));
        request_repaint(window);
        QCOMPARE(window.repaints, 1);
        request_repaint(window);
        QCOMPARE(window.repaints, 1); // held to the frame's end
        QVERIFY(wait_until([&] { return window.repaints == 2; }, 1000));
    }

    // Any number of requests within a frame give one repaint at its end.
    void requests_within_a_frame_are_one_repaint() {
        qint64 now = 0;
        CountingWindow window;
        velqor::FrameLimiter limiter(&window, [&now] { return now; });
        request_repaint(window);
        for (now = 1; now < 10; ++now)
            request_repaint(window);
        QCOMPARE(window.repaints, 1);
        now = velqor::FrameLimiter::frame_ms;
        QVERIFY(wait_until([&] { return window.repaints == 2; }, 1000));
        QTest::qWait(3 * velqor::FrameLimiter::frame_ms);
        QCOMPARE(window.repaints, 2);
    }
};

QTEST_MAIN(TestFrameLimiter)
#include "test_frame_limiter.moc"
