// The debug command buttons against the device simulator.
#include "commands/command_line.h"
#include "commands/user_button_row.h"
#include "support.h"
#include "window/velqor_debug_window.h"
#include "window_driver.h"

#include <QStatusBar>
#include <QTest>

#include <optional>

#include <memory>

using namespace Qt::StringLiterals;
using Window = VelqorDebugLoggingToolWindow;

class TestWindowCommands : public QObject {
    Q_OBJECT

    static void click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

private slots:
    void each_button_sends_its_command_and_echoes_it() {
        PrivateStorage storage;
        ModalWatcher modals;
        DeviceSim sim({u"--mode"_s, u"silence"_s});
        Window w;
        WindowDriver driver{w};
        // Once the status bar says "Connected", the buttons work.
        std::optional<bool> on_when_connected;
        QObject::connect(driver.status_bar(), &QStatusBar::messageChanged, &w,
                         [&](const QString& text) {
                             if (text.startsWith(u"Connected"_s))
                                 on_when_connected = driver.enabled("debug_toggle_button");
                         });
        driver.connect_to(sim.port());
        QVERIFY(wait_until([&] { return driver.status().startsWith(u"Connected"_s); }));
        QCOMPARE(on_when_connected, std::optional<bool>(true));

        struct Press {
            QPushButton* button;
            const char* sent;
            QString label; // the button's label afterwards
        };
        const Press presses[] = {
            {driver.button("debug_toggle_button"), "debug nomal", u"Disable Debug"_s},
            {driver.button("debug_toggle_button"), "debug null", u"Enable Debug"_s},
            {driver.button("debug_video_toggle_button"), "debug video 1", u"Disable Video Debug"_s},
            {driver.button("debug_video_toggle_button"), "debug video 0", u"Enable Video Debug"_s},
            {driver.button("debug_video_2_button"), "debug video 2", u"Video Report"_s},
            {driver.button("printf_button"), "printf", u"Printf"_s},
            {driver.button("check_all_button"), "check all", u"Check All"_s},
        };
        QByteArray wire;
        QString pane;
        for (const Press& press : presses) {
            click(press.button);
            wire += QByteArray(press.sent) + "\r\n";
            pane += QString::fromLatin1(press.sent) + u'\n';
            QVERIFY2(sim.wait_received(wire), press.sent);
            QCOMPARE(shown_label(press.button->text()), press.label);
            // Echoed once written, at the end.
            QVERIFY2(wait_until([&] { return driver.output_view()->toPlainText() == pane; }),
                     qPrintable(driver.output_view()->toPlainText()));
        }
        QCOMPARE(sim.received(), wire); // exactly these bytes, nothing else

        // Leave both toggles on; the end of the connection puts them back without sending.
        click(driver.button("debug_toggle_button"));
        click(driver.button("debug_video_toggle_button"));
        const QByteArray before_disconnect = wire + "debug nomal\r\ndebug video 1\r\n";
        QVERIFY(sim.wait_received(before_disconnect));
        QVERIFY(driver.button("debug_toggle_button")->isChecked());
        click(driver.button("disconnect_button"));
        QVERIFY(wait_until([&] { return driver.enabled("connect_button"); }));
        QVERIFY(!driver.button("debug_toggle_button")->isChecked());
        QCOMPARE(shown_label(driver.button("debug_toggle_button")->text()), u"Enable Debug"_s);
        QVERIFY(!driver.button("debug_video_toggle_button")->isChecked());
        QCOMPARE(shown_label(driver.button("debug_video_toggle_button")->text()),
                 u"Enable Video Debug"_s);
        QTest::qWait(100);
        QCOMPARE(sim.received(), before_disconnect);
    }

    // While the connection is being opened nothing can be sent: the buttons, the user's own
    // buttons and the command line are off until it is up. A toggle whose command was not
    // written (the connection went between the press and the window hearing of it; here a
    // button turned on by hand while connecting) keeps its state and label: it shows only what
    // the device was sent.
    void commands_wait_for_the_connection_and_a_toggle_shows_only_what_was_sent() {
        StalledListener stalled;
        if (!stalled.ready())
            QSKIP("this kernel accepted every connection; cannot stall a connect here");
        PrivateStorage storage;
        ModalWatcher modals;
        Window w;
        WindowDriver driver{w};
        driver.window().connect_timeout = std::chrono::milliseconds(1500); // only tests shorten it
        driver.connect_to(stalled.port());
        QVERIFY(driver.enabled("disconnect_button"));
        QCOMPARE(controls_text(driver), u"-E- -u(Enable Debug) -u(Enable Video Debug) ---"_s);
        QVERIFY(!driver.user_button_row()->isEnabled());
        QVERIFY(!driver.command_line()->isEnabled());

        for (QPushButton* toggle :
             {driver.button("debug_toggle_button"), driver.button("debug_video_toggle_button")}) {
            const QString label = toggle->text();
            toggle->setEnabled(true);
            click(toggle);
            QVERIFY(!toggle->isChecked());
            QCOMPARE(toggle->text(), label);
        }
        QVERIFY(driver.output_view()->toPlainText().isEmpty()); // no echo: nothing was sent
        // Disconnect ends the attempt at once and goes idle.
        click(driver.button("disconnect_button"));
        QVERIFY(wait_until([&] { return driver.enabled("connect_button"); }));
        QCOMPARE(controls_text(driver), idle_controls);
    }
};

QTEST_MAIN(TestWindowCommands)
#include "test_window_commands.moc"
