// --demo: the bundled simulator on loopback, connected to by the window; a port already in use
// is said clearly.
#include "files/settings.h"
#include "support.h"
#include "window/demo_device.h"
#include "window/velqor_debug_window.h"
#include "window_driver.h"

#include <QDir>
#include <QTest>

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;
using Window = VelqorDebugLoggingToolWindow;

class TestDemo : public QObject {
    Q_OBJECT

private slots:
    void simulator_is_looked_for_beside_the_program() {
        QCOMPARE(QFileInfo(velqor::DemoDevice::simulator_path()).absolutePath(),
                 QCoreApplication::applicationDirPath());
#ifdef Q_OS_WIN
        const QString name = u"velqor-device-sim.exe"_s;
#else
        const QString name = u"velqor-device-sim"_s;
#endif
        QCOMPARE(QFileInfo(velqor::DemoDevice::simulator_path()).fileName(), name);
    }

    // The window connects to the demo device and shows its coloured console; once the demo
    // device is gone its port is free again.
    void window_connects_to_the_demo_device() {
        PrivateStorage storage;
        ModalWatcher modals;
        std::optional<velqor::DemoDevice> demo;
        demo.emplace();
        QCOMPARE(demo->start(QStringLiteral(VELQOR_DEVICE_SIM), 0), QString());
        const quint16 port = demo->port();
        QVERIFY(port != 0);
        {
            Window w;
            WindowDriver driver{w};
            driver.connect_to(port);
            QVERIFY(wait_until([&] {
                return driver.status().startsWith(u"Connected"_s) &&
                       !driver.output_view()->toPlainText().isEmpty();
            }));
            driver.close();
        }
        demo.reset();
        velqor::DemoDevice again; // the port was given back
        QCOMPARE(again.start(QStringLiteral(VELQOR_DEVICE_SIM), port), QString());
        QVERIFY(modals.boxes.isEmpty());
    }

    // Connecting to the demo device and closing keep the device address the settings file
    // remembers; the session log choice is still saved, and an address typed meanwhile is
    // remembered as usual.
    void demo_keeps_the_remembered_address() {
        PrivateStorage storage;
        ModalWatcher modals;
        const QString file = storage.storage_folder() + u"/Velqor_Debug.json"_s;
        QVERIFY(QDir().mkpath(storage.storage_folder()));
        velqor::write_settings_file(file, {u"10.1.2.3"_s});
        velqor::DemoDevice demo;
        QCOMPARE(demo.start(QStringLiteral(VELQOR_DEVICE_SIM), 0), QString());
        {
            Window w;
            WindowDriver driver{w};
            // What --demo sets (no control does): the simulator's address.
            driver.window().demo_address = u"127.0.0.1"_s;
            driver.trigger(u"log_sessions_action"_s);
            driver.connect_to(demo.port(), driver.window().demo_address);
            QCOMPARE(read_file(file),
                     QByteArray(R"({"last_ip": "10.1.2.3", "log_sessions": true})"));
            QVERIFY(wait_until([&] { return driver.status().startsWith(u"Connected"_s); }));
            driver.close();
            QCOMPARE(driver.address(), u"127.0.0.1"_s);
        }
        QCOMPARE(read_file(file), QByteArray(R"({"last_ip": "10.1.2.3", "log_sessions": true})"));
        {
            Window w;
            WindowDriver driver{w};
            driver.window().demo_address = u"127.0.0.1"_s;
            QCOMPARE(driver.address(), u"10.1.2.3"_s);
            driver.type_address(u" 10.9.9.9 "_s);
            driver.window().save_settings(); // as a Connect and closing do first
            QCOMPARE(read_file(file),
                     QByteArray(R"({"last_ip": "10.9.9.9", "log_sessions": true})"));
            driver.type_address(u"127.0.0.1"_s);
            driver.trigger(u"log_sessions_action"_s);
            driver.close();
        }
        QCOMPARE(read_file(file), QByteArray(R"({"last_ip": "10.9.9.9"})"));
        QVERIFY(modals.boxes.isEmpty());
    }

    void port_in_use_is_said_clearly() {
        DeviceSim sim;
        QVERIFY(sim.started());
        velqor::DemoDevice demo;
        const QString failure = demo.start(QStringLiteral(VELQOR_DEVICE_SIM), sim.port());
        QVERIFY2(failure.startsWith(u"Port %1 on 127.0.0.1 is already in use"_s.arg(sim.port())),
                 qPrintable(failure));
        QCOMPARE(demo.port(), 0);
    }

    void missing_simulator_is_said_clearly() {
        velqor::DemoDevice demo;
        const QString failure = demo.start(u"/nonexistent/velqor-device-sim"_s, 0);
        QCOMPARE(failure,
                 u"The demo device simulator was not found at /nonexistent/velqor-device-sim."_s);
    }
};

QTEST_MAIN(TestDemo)
#include "test_demo.moc"
