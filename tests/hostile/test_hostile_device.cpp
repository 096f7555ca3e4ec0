// What a device can do to the program through the Telnet connection itself, each case through
// the real window against the simulator, each wait bounded.
#include "support.h"
#include "window/velqor_debug_window.h"
#include "window_driver.h"

#include <QTest>

using namespace Qt::StringLiterals;
using Window = VelqorDebugLoggingToolWindow;

class TestHostileDevice : public QObject {
    Q_OBJECT

private slots:
    // A device that acknowledges every option reply (DONT to our WONT, WONT to our DONT) once
    // asked for four options: the program refuses the two it was asked to turn on, leaves the two
    // it was asked to keep off unanswered, and says nothing to the acknowledgements, so the next
    // thing it sends is the user's command.
    void negotiation_with_a_device_that_acknowledges_everything_ends() {
        PrivateStorage storage;
        ModalWatcher modals;
        DeviceSim sim({u"--mode"_s, u"ack-options"_s});
        QVERIFY(sim.started());
        Window window;
        WindowDriver driver{window};
        window.show();
        driver.connect_to(sim.port());
        // The device prints "acknowledged" after its acknowledgements, so once it shows they
        // have been read, and answered if the program answers them.
        QVERIFY(
            wait_until([&] { return driver.pane()->plain_text().contains(u"acknowledged"_s); }));
        QVERIFY(driver.enabled("printf_button"));
        driver.click("printf_button");
        const QByteArray refusals("\xff\xfc\x01"   // WONT ECHO to DO ECHO
                                  "\xff\xfe\x1f"); // DONT NAWS to WILL NAWS
        QVERIFY(sim.wait_received("printf\r\n"));
        QCOMPARE(sim.received(), refusals + "printf\r\n");
        QVERIFY(wait_until([&] { return driver.pane()->plain_text().contains(u"printf"_s); }));
        QCOMPARE(visible_lines(driver.pane()->plain_text()),
                 QStringList({u"ready"_s, u"acknowledged"_s, u"printf"_s}));
        driver.click_disconnect();
        QVERIFY(modals.boxes.isEmpty());
    }
};

QTEST_MAIN(TestHostileDevice)
#include "test_hostile_device.moc"
