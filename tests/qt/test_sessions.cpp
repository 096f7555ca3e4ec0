// Several devices at once: one tab per device session, each with its own pane, commands, log and
// alerts; the tab bar only from the second tab on; tabs kept for the next start on request.
#include "commands/alert_watch.h"
#include "commands/highlight_rule.h"
#include "files/window_state.h"
#include "support.h"
#include "window/velqor_debug_window.h"
#include "window_driver.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using Window = VelqorDebugLoggingToolWindow;

namespace {

// A simulator that sends `text` once and then reads commands.
struct Device {
    explicit Device(const QByteArray& text) {
        QFile file(dir.filePath(u"out.txt"_s));
        if (file.open(QIODevice::WriteOnly))
            file.write(text);
        file.close();
        sim = std::make_unique<DeviceSim>(
            QStringList{u"--mode"_s, u"file"_s, u"--file"_s, file.fileName()}, true);
    }
    QTemporaryDir dir;
    std::unique_ptr<DeviceSim> sim;
};

QByteArray greeting(int n) {
    return QByteArray("device ") + QByteArray::number(n) + " ready\r\n";
}

void write_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Answers the next message box with `button`, after checking its check box when `check`;
// records "title: text" and whether No was its default answer.
struct BoxAnswer {
    QString seen;
    bool no_by_default = false;
    int count = 0;
    void arm(QMessageBox::StandardButton button, bool check = false) {
        auto* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, poll, [this, poll, button, check] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            seen = box->windowTitle() + u": "_s + box->text();
            no_by_default = box->defaultButton() == box->button(QMessageBox::No);
            ++count;
            if (check && box->checkBox())
                box->checkBox()->setChecked(true);
            box->button(button)->click();
            poll->deleteLater();
        });
        poll->start(20);
    }
};

} // namespace

class TestSessions : public QObject {
    Q_OBJECT

private slots:
    // With one session the window is the single-device window: no tab bar, its controls where
    // they always were, Close Session off.
    void one_session_shows_no_tabs() {
        PrivateStorage storage;
        Window w;
        WindowDriver driver(w);
        QVERIFY(driver.show());
        QCOMPARE(driver.tab_count(), 1);
        QVERIFY(!driver.tab_bar_visible());
        QVERIFY(!driver.action(u"close_session_action"_s)->isEnabled());
        // The controls start right under the menu bar, as without tabs.
        const QPoint top = driver.control("connection_groupbox")->mapTo(&w, QPoint(0, 0));
        QVERIFY2(top.y() - w.menuBar()->geometry().bottom() < 20,
                 qPrintable(u"controls at y %1"_s.arg(top.y())));

        const QColor placeholder =
            driver.address_field()->palette().color(QPalette::PlaceholderText);
        driver.trigger(u"new_session_action"_s);
        QCOMPARE(driver.tab_count(), 2);
        // The new tab's field in the theme's colours, as the first one's.
        QCOMPARE(driver.address_field()->palette().color(QPalette::PlaceholderText), placeholder);
        QVERIFY(driver.tab_bar_visible());
        QVERIFY(driver.action(u"close_session_action"_s)->isEnabled());
        QVERIFY(driver.close_tab(1));
        QCOMPARE(driver.tab_count(), 1);
        QVERIFY(!driver.tab_bar_visible());
        QVERIFY(!driver.close_tab(0)); // the last one stays
    }

    void sessions_at_once_data() {
        QTest::addColumn<int>("count");
        QTest::newRow("two") << 2;
        QTest::newRow("eight") << 8;
    }

    // Each tab talks to its own device: its output in its pane only, its commands to its device
    // only, its session log of its own; closing the window stops every one of them.
    void sessions_at_once() {
        QFETCH(int, count);
        PrivateStorage storage;
        ModalWatcher modals;
        std::vector<std::unique_ptr<Device>> devices;
        for (int i = 0; i < count; ++i) {
            devices.push_back(std::make_unique<Device>(greeting(i)));
            QVERIFY(devices.back()->sim->started());
        }
        Window w;
        WindowDriver driver(w);
        driver.set_checked(u"log_sessions_action"_s, true);
        QVERIFY(driver.show());
        for (int i = 0; i < count; ++i) {
            if (i > 0)
                QCOMPARE(driver.open_tab(), i);
            QCOMPARE(driver.current_tab(), i);
            driver.connect_to(devices[std::size_t(i)]->sim->port());
        }
        QCOMPARE(driver.tab_count(), count);
        for (int i = 0; i < count; ++i) {
            QVERIFY2(wait_until([&] { return driver.tab_connected(i); }),
                     qPrintable(QString::number(i)));
            QVERIFY(wait_until([&] {
                return driver.pane_text(i).contains(QString::fromLatin1(greeting(i)).trimmed());
            }));
            QCOMPARE(driver.tab_tooltip(i), u"127.0.0.1 \u2014 connected"_s);
        }
        // Each pane holds its own device's text and no other's.
        for (int i = 0; i < count; ++i) {
            const QString text = driver.pane_text(i);
            for (int j = 0; j < count; ++j)
                QCOMPARE(text.contains(QString::fromLatin1(greeting(j)).trimmed()), i == j);
        }
        // A command pressed in a tab reaches that tab's device only.
        for (int i = count - 1; i >= 0; --i) {
            driver.switch_to(i);
            QVERIFY(driver.enabled("printf_button"));
            driver.click("printf_button");
            QVERIFY(devices[std::size_t(i)]->sim->wait_received("printf"));
        }
        QVERIFY(wait_until([&] {
            for (const auto& device : devices) {
                if (device->sim->received().count("printf") != 1)
                    return false;
            }
            return true;
        }));
        // A log per session, each holding its own device's text.
        const QStringList logs =
            QDir(storage.storage_folder() + u"/logs"_s).entryList({u"*.log"_s}, QDir::Files);
        QCOMPARE(logs.size(), count);
        for (int i = 1; i < count; ++i) { // the first began alone: its name has no device
            const QString log = QFileInfo(driver.session(i)->log_path()).fileName();
            QVERIFY2(log.startsWith(u"velqor_debug_127.0.0.1_"_s), qPrintable(log));
        }
        for (int i = 0; i < count; ++i) {
            const QByteArray bytes = read_file(driver.session(i)->log_path());
            for (int j = 0; j < count; ++j)
                QCOMPARE(bytes.contains(greeting(j).trimmed()), i == j);
        }

        // The workers themselves: that each one stopped, which the window can't show once gone.
        std::vector<TelnetThread*> workers;
        for (int i = 0; i < count; ++i)
            workers.push_back(driver.session(i)->worker());
        QVERIFY(driver.close());
        for (TelnetThread* worker : workers)
            QVERIFY(worker->isFinished());
        QVERIFY(modals.boxes.isEmpty());
    }

    // A tab shows its device's state; one behind the front tab counts the alerts not seen yet,
    // and the count goes once it comes to the front.
    void tab_states_and_alert_badges() {
        PrivateStorage storage;
        ModalWatcher modals;
        Device quiet(greeting(0));
        Device alerting(greeting(1) + "ERROR one\r\nfine\r\nERROR two\r\nlast line\r\n");
        Window w;
        WindowDriver driver(w);
        velqor::HighlightRule rule;
        rule.pattern = u"ERROR"_s;
        rule.alert = true;
        // The rule put in force as the rules' editor does on OK (the editor has tests of its own).
        driver.window().apply_highlight_rules({rule});
        QVERIFY(driver.show());
        QCOMPARE(driver.tab_tooltip(0), u"New Session \u2014 not connected"_s);
        driver.connect_to(quiet.sim->port());
        QVERIFY(wait_until([&] { return driver.tab_connected(0); }));
        QCOMPARE(driver.open_tab(), 1);
        driver.set_port(alerting.sim->port());
        driver.type_address(u"localhost"_s);
        QCOMPARE(driver.tab_text(1), u"localhost"_s);
        QCOMPARE(driver.tab_tooltip(1), u"localhost \u2014 not connected"_s);
        // Connect it from the front, then put it behind.
        driver.switch_to(1);
        driver.click_connect();
        driver.switch_to(0);
        // The session's own counts, which the tab and the status bar show below.
        QVERIFY(wait_until([&] { return driver.session(1)->alerts()->count() == 2; }));
        QCOMPARE(driver.session(1)->unseen_alerts(), 2);
        QCOMPARE(driver.tab_text(1), u"localhost (2)"_s);
        QCOMPARE(driver.tab_tooltip(1), u"localhost \u2014 connected, 2 alerts not seen"_s);
        // The front tab's status bar counts its own alerts: none.
        QVERIFY(!driver.alert_button()->isVisible());

        driver.switch_to(1);
        QCOMPARE(driver.tab_text(1), u"localhost"_s);
        QCOMPARE(driver.session(1)->unseen_alerts(), 0);
        QVERIFY(driver.alert_button()->isVisible());
        QVERIFY2(driver.alert_button()->text().startsWith(u"2 alerts"_s),
                 qPrintable(driver.alert_button()->text()));

        // Disconnected, the tab says so.
        driver.click_disconnect();
        QVERIFY(wait_until(
            [&] { return driver.tab_tooltip(1) == u"localhost \u2014 not connected"_s; }));
        QVERIFY(modals.boxes.isEmpty());
    }

    // The keys move between the tabs and open and close them; closing a tab with output asks.
    void keys_move_between_tabs() {
        PrivateStorage storage;
        ModalWatcher modals;
        Window w;
        WindowDriver driver(w);
        QVERIFY(driver.show());
        QApplication::setActiveWindow(&w);
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QTest::keyClick(driver.address_field(), Qt::Key_T, Qt::ControlModifier);
        QTest::keyClick(driver.address_field(), Qt::Key_T, Qt::ControlModifier);
        QCOMPARE(driver.tab_count(), 3);
        QCOMPARE(driver.current_tab(), 2);
        QVERIFY(driver.address_field()->hasFocus()); // a new tab starts in its address field
        const struct {
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
            int index;
        } steps[] = {
            {Qt::Key_Tab, Qt::ControlModifier, 0},
            {Qt::Key_PageDown, Qt::ControlModifier, 1},
            {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, 0},
            {Qt::Key_PageUp, Qt::ControlModifier, 2},
        };
        for (const auto& step : steps) {
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &w,
                            step.key, step.modifiers);
            QCOMPARE(driver.current_tab(), step.index);
        }
        // The output pane has the focus: the keys still work there.
        driver.output_view()->setFocus();
        QTest::keyClick(driver.output_view(), Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(driver.current_tab(), 0);

        // Output as the worker's signal hands it to the window's handler (no device needed).
        driver.window().on_output_received(u"something to lose\n"_s);
        QTest::keyClick(driver.output_view(), Qt::Key_W, Qt::ControlModifier);
        QCOMPARE(modals.questions.size(), 1);
        QCOMPARE(modals.questions.first().title, u"Close Session"_s);
        QCOMPARE(driver.tab_count(), 2);
        // The keyboard goes on in the tab now in front (once the question gave the window back).
        QApplication::setActiveWindow(&w);
        QVERIFY(w.focusWidget() && w.focusWidget()->isVisible());
        QTest::keyClick(w.focusWidget(), Qt::Key_W, Qt::ControlModifier);
        QCOMPARE(modals.questions.size(), 1); // nothing to lose there: no question
        QCOMPARE(driver.tab_count(), 1);
        QVERIFY(!driver.tab_bar_visible());
    }

    // Off (the default), the settings file and the window's file keep their bytes; on, the tabs
    // of the run come back at the next start with their addresses, connected if they were.
    void reopen_sessions_at_start() {
        PrivateStorage storage;
        ModalWatcher modals;
        Device device(greeting(7));
        const QString settings = storage.storage_folder() + u"/Velqor_Debug.json"_s;
        const QString state = storage.storage_folder() + u"/window_state.json"_s;
        {
            Window w;
            WindowDriver driver(w);
            QVERIFY(driver.show());
            driver.type_address(u"10.9.8.7"_s);
            driver.open_tab(u"192.0.2.1"_s);
            QVERIFY(driver.close());
        }
        QCOMPARE(read_file(settings), QByteArray("{\"last_ip\": \"192.0.2.1\"}"));
        QVERIFY(!read_file(state).contains("sessions"));
        {
            Window w;
            WindowDriver driver(w);
            QVERIFY(driver.show());
            QCOMPARE(driver.tab_count(), 1);
            driver.set_checked(u"reopen_sessions_action"_s, true);
            driver.open_tab(u"192.0.2.1"_s);
            QCOMPARE(driver.open_tab(), 2);
            driver.connect_to(device.sim->port(), u"localhost"_s);
            QVERIFY(wait_until([&] { return driver.tab_connected(2); }));
            driver.switch_to(1);
            QVERIFY(driver.close());
        }
        QCOMPARE(read_file(settings),
                 QByteArray("{\"last_ip\": \"192.0.2.1\", \"reopen_sessions\": true}"));
        const velqor::WindowState saved = velqor::parse_window_state(read_file(state));
        const std::vector<velqor::OpenSession> expected{
            {u"192.0.2.1"_s, false}, {u"192.0.2.1"_s, false}, {u"localhost"_s, true}};
        QVERIFY(saved.sessions == expected);
        QCOMPARE(saved.current_session, 1);
        {
            Window w;
            WindowDriver driver(w);
            driver.set_port(device.sim->port());
            QVERIFY(driver.show());
            QCOMPARE(driver.tab_count(), 3);
            QCOMPARE(driver.current_tab(), 1);
            QCOMPARE(driver.address(), u"192.0.2.1"_s);
            // No worker runs behind either: a thread the tab's state can't tell apart.
            QVERIFY(!driver.session(0)->running());
            QVERIFY(!driver.session(1)->running());
            QVERIFY(wait_until([&] { return driver.pane_text(2).contains(u"device 7 ready"_s); }));
            QCOMPARE(driver.tab_text(2), u"localhost"_s);
            QVERIFY(driver.close());
        }
        QVERIFY(modals.boxes.isEmpty());
    }

    // A named device shows its name on its tab and in the names of its files; a tab's "Name This
    // Device…" names it.
    void tabs_show_device_names() {
        PrivateStorage storage;
        ModalWatcher modals;
        Window w;
        WindowDriver driver(w);
        QVERIFY(driver.show());
        driver.type_address(u"10.0.0.1"_s);
        QCOMPARE(driver.open_tab(u"192.0.2.9"_s), 1);
        // The name files get: the window's own routine, as Save and the session log use it.
        QCOMPARE(driver.window().session_file_tag(), u"192.0.2.9"_s);
        QVERIFY(driver.name_device(1, u"Encoder A/B"_s));
        QCOMPARE(driver.tab_text(1), u"Encoder A/B"_s);
        QCOMPARE(driver.tab_text(0), u"10.0.0.1"_s);
        QCOMPARE(driver.window().session_file_tag(), u"Encoder_A_B"_s);
        QVERIFY(read_file(storage.storage_folder() + u"/devices.json"_s).contains("Encoder A/B"));
        driver.switch_to(0);
        QCOMPARE(driver.window().session_file_tag(), u"10.0.0.1"_s);
        QVERIFY(modals.boxes.isEmpty());
    }

    // A broken list of sessions is named and the window starts with one tab.
    void broken_sessions_list_is_named() {
        PrivateStorage storage;
        ModalWatcher modals;
        QVERIFY(QDir().mkpath(storage.storage_folder()));
        write_file(storage.storage_folder() + u"/Velqor_Debug.json"_s,
                   "{\"last_ip\": \"\", \"reopen_sessions\": true}");
        const QByteArray broken = "{\"sessions\": [{\"address\": 5}]}";
        write_file(storage.storage_folder() + u"/window_state.json"_s, broken);
        Window w;
        WindowDriver driver(w);
        QCOMPARE(driver.tab_count(), 1);
        QVERIFY2(driver.file_warning()->text().startsWith(u"window_state.json can't be used"_s),
                 qPrintable(driver.file_warning()->text()));
    }
    // Quitting loses what no Save or session log kept: with several sessions the window asks
    // once, naming how many hold such output (No by default, which keeps the window); with one
    // session it closes as it always did; "Don't ask again" is kept in the settings file.
    void quitting_asks_once_for_the_output_of_several_sessions() {
        PrivateStorage storage;
        const QString settings_path = storage.storage_folder() + u"/Velqor_Debug.json"_s;
        {
            Window w;
            WindowDriver driver(w);
            QVERIFY(driver.show());
            w.on_output_received(u"only one\n"_s);
            QVERIFY(driver.close());
        }
        {
            Window w;
            WindowDriver driver(w);
            QVERIFY(driver.show());
            w.on_output_received(u"one\n"_s);
            driver.open_tab(u"10.0.0.2"_s);
            w.on_output_received(u"two\n"_s);
            driver.open_tab(u"10.0.0.3"_s); // nothing in it
            BoxAnswer answer;
            answer.arm(QMessageBox::No);
            QVERIFY(!driver.close());
            QCOMPARE(answer.count, 1);
            QCOMPARE(answer.seen, u"Quit: 2 sessions hold output that is not saved or logged. "
                                  u"Quit and lose it?"_s);
            QVERIFY(answer.no_by_default);
            QVERIFY(w.isVisible());
            QCOMPARE(driver.tab_count(), 3);

            // Saved: the second tab's output no longer counts.
            {
                ModalWatcher modals;
                const QString target = storage.root() + u"/two.txt"_s;
                modals.on_file_dialog = [&](QFileDialog* dialog) { choose_file(dialog, target); };
                driver.switch_to(1);
                driver.click_save();
                QVERIFY(modals.wait_boxes(1));
                QByteArray expected = "two\n";
#ifdef Q_OS_WIN
                expected.replace("\n", "\r\n"); // the platform's line ends
#endif
                QCOMPARE(read_file(target), expected);
            }
            answer.arm(QMessageBox::Yes, true);
            QVERIFY(driver.close());
            QCOMPARE(answer.seen, u"Quit: 1 session holds output that is not saved or logged. "
                                  u"Quit and lose it?"_s);
            QVERIFY(read_file(settings_path).endsWith(", \"quit_without_asking\": true}"));
        }
        {
            Window w;
            WindowDriver driver(w);
            QVERIFY(driver.show());
            w.on_output_received(u"one\n"_s);
            driver.open_tab();
            w.on_output_received(u"two\n"_s);
            QVERIFY(driver.close()); // not asked again
        }
    }
};

QTEST_MAIN(TestSessions)
#include "test_sessions.moc"
