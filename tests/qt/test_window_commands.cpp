// The debug command buttons against the device simulator.
#include "support.h"
#include "window/velqor_debug_window.h"

#include <QTest>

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
        connect_window(w, sim.port());
        QVERIFY(
            wait_until([&] { return w.statusbar->currentMessage().startsWith(u"Connected"_s); }));

        struct Press {
            QPushButton* button;
            const char* sent;
            QString label; // the button's label afterwards
        };
        const Press presses[] = {
            {w.debug_toggle_button, "debug nomal", u"Disable Debug"_s},
            {w.debug_toggle_button, "debug null", u"Enable Debug"_s},
            {w.debug_video_toggle_button, "debug video 1", u"Disable Video Debug"_s},
            {w.debug_video_toggle_button, "debug video 0", u"Enable Video Debug"_s},
            {w.debug_video_2_button, "debug video 2", u"Video Report"_s},
            {w.printf_button, "printf", u"Printf"_s},
            {w.check_all_button, "check all", u"Check All"_s},
        };
        QByteArray wire;
        QString pane;
        for (const Press& press : presses) {
            click(press.button);
            wire += QByteArray(press.sent) + "\r\n";
            pane += QString::fromLatin1(press.sent) + u'\n';
            QVERIFY2(sim.wait_received(wire), press.sent);
            QCOMPARE(press.button->text(), press.label);
            // Echoed once written, at the end.
            QVERIFY2(wait_until([&] { return w.output_text->toPlainText() == pane; }),
                     qPrintable(w.output_text->toPlainText()));
        }
        QCOMPARE(sim.received(), wire); // exactly these bytes, nothing else

        // Leave both toggles on; the end of the connection puts them back without sending.
        click(w.debug_toggle_button);
        click(w.debug_video_toggle_button);
        const QByteArray before_disconnect = wire + "debug nomal\r\ndebug video 1\r\n";
        QVERIFY(sim.wait_received(before_disconnect));
        QVERIFY(w.debug_toggle_button->isChecked());
        click(w.disconnect_button);
        QVERIFY(wait_until([&] { return w.connect_button->isEnabled(); }));
        QVERIFY(!w.debug_toggle_button->isChecked());
        QCOMPARE(w.debug_toggle_button->text(), u"Enable Debug"_s);
        QVERIFY(!w.debug_video_toggle_button->isChecked());
        QCOMPARE(w.debug_video_toggle_button->text(), u"Enable Video Debug"_s);
        QTest::qWait(100);
        QCOMPARE(sim.received(), before_disconnect);
    }

    void press_while_connecting_sends_nothing_but_flips_the_toggle() {
        StalledListener stalled;
        if (!stalled.ready())
            QSKIP("this kernel accepted every connection; cannot stall a connect here");
        PrivateStorage storage;
        ModalWatcher modals;
        Window w;
        w.connect_timeout = std::chrono::milliseconds(1500);
        connect_window(w, stalled.port());
        QVERIFY(w.debug_toggle_button->isEnabled()); // enabled before the device answers
        click(w.debug_toggle_button);
        click(w.printf_button);
        QVERIFY(w.debug_toggle_button->isChecked());
        QCOMPARE(w.debug_toggle_button->text(), u"Disable Debug"_s);
        QVERIFY(w.output_text->toPlainText().isEmpty()); // no echo: nothing was sent
        // Disconnect ends the attempt at once and goes idle.
        click(w.disconnect_button);
        QVERIFY(wait_until([&] { return w.connect_button->isEnabled(); }));
        QCOMPARE(w.debug_toggle_button->text(), u"Enable Debug"_s);
    }
};

QTEST_MAIN(TestWindowCommands)
#include "test_window_commands.moc"
