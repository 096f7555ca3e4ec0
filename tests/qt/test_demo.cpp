// --demo: the bundled simulator on loopback, connected to by the window; a port already in use
// is said clearly.
#include "files/settings.h"
#include "support.h"
#include "window/demo_device.h"
#include "window/velqor_debug_window.h"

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
            connect_window(w, port);
            QVERIFY(wait_until([&] {
                return w.statusbar->currentMessage().startsWith(u"Connected"_s) &&
                       !w.output_text->toPlainText().isEmpty();
            }));
            w.close();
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
            w.demo_address = u"127.0.0.1"_s;
            w.log_sessions_action->trigger();
            connect_window(w, demo.port(), w.demo_address);
            QCOMPARE(read_file(file),
                     QByteArray(R"({"last_ip": "10.1.2.3", "log_sessions": true})"));
            QVERIFY(wait_until(
                [&] { return w.statusbar->currentMessage().startsWith(u"Connected"_s); }));
            w.close();
            QCOMPARE(w.ip_input->text(), u"127.0.0.1"_s);
        }
        QCOMPARE(read_file(file), QByteArray(R"({"last_ip": "10.1.2.3", "log_sessions": true})"));
        {
            Window w;
            w.demo_address = u"127.0.0.1"_s;
            QCOMPARE(w.ip_input->text(), u"10.1.2.3"_s);
            w.ip_input->setText(u" 10.9.9.9 "_s);
            w.save_settings();
            QCOMPARE(read_file(file),
                     QByteArray(R"({"last_ip": "10.9.9.9", "log_sessions": true})"));
            w.ip_input->setText(u"127.0.0.1"_s);
            w.log_sessions_action->trigger();
            w.close();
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
