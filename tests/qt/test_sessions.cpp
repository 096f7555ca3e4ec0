// Several devices at once: one tab per device session, each with its own pane, commands, log and
// alerts; the tab bar only from the second tab on; tabs kept for the next start on request.
#include "commands/alert_watch.h"
#include "commands/highlight_rule.h"
#include "files/window_state.h"
#include "support.h"
#include "window/velqor_debug_window.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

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

QString tab_description(const Window& w, int index) {
    return w.session_tabs->tabToolTip(index);
}

void write_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace

class TestSessions : public QObject {
    Q_OBJECT

private slots:
    // With one session the window is the single-device window: no tab bar, its controls where
    // they always were, Close Session off.
    void one_session_shows_no_tabs() {
        PrivateStorage storage;
        Window w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.session_count(), 1);
        QVERIFY(!w.session_tabs->tabBar()->isVisible());
        QVERIFY(!w.close_session_action->isEnabled());
        // The controls start right under the menu bar, as without tabs.
        const QPoint top = w.connection_groupbox->mapTo(&w, QPoint(0, 0));
        QVERIFY2(top.y() - w.menuBar()->geometry().bottom() < 20,
                 qPrintable(u"controls at y %1"_s.arg(top.y())));

        const QColor placeholder = w.ip_input->palette().color(QPalette::PlaceholderText);
        w.new_session_action->trigger();
        QCOMPARE(w.session_count(), 2);
        // The new tab's field in the theme's colours, as the first one's.
        QCOMPARE(w.ip_input->palette().color(QPalette::PlaceholderText), placeholder);
        QVERIFY(w.session_tabs->tabBar()->isVisible());
        QVERIFY(w.close_session_action->isEnabled());
        QVERIFY(w.close_session(1));
        QCOMPARE(w.session_count(), 1);
        QVERIFY(!w.session_tabs->tabBar()->isVisible());
        QVERIFY(!w.close_session(0)); // the last one stays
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
        w.log_sessions_action->setChecked(true);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        for (int i = 0; i < count; ++i) {
            if (i > 0)
                QCOMPARE(w.new_session(), i);
            QCOMPARE(w.current_index(), i);
            connect_window(w, devices[std::size_t(i)]->sim->port());
        }
        QCOMPARE(w.session_count(), count);
        for (int i = 0; i < count; ++i) {
            velqor::DeviceSession* session = w.session(i);
            QVERIFY2(wait_until([&] { return session->link_up(); }),
                     qPrintable(QString::number(i)));
            QVERIFY(wait_until([&] {
                return session->pane()->plain_text().contains(
                    QString::fromLatin1(greeting(i)).trimmed());
            }));
            QCOMPARE(tab_description(w, i), u"127.0.0.1 \u2014 connected"_s);
        }
        // Each pane holds its own device's text and no other's.
        for (int i = 0; i < count; ++i) {
            const QString text = w.session(i)->pane()->plain_text();
            for (int j = 0; j < count; ++j)
                QCOMPARE(text.contains(QString::fromLatin1(greeting(j)).trimmed()), i == j);
        }
        // A command pressed in a tab reaches that tab's device only.
        for (int i = count - 1; i >= 0; --i) {
            w.set_current_session(i);
            QVERIFY(w.printf_button->isEnabled());
            QTest::mouseClick(w.printf_button, Qt::LeftButton);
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
        const QStringList logs = QDir(w.logs_path()).entryList({u"*.log"_s}, QDir::Files);
        QCOMPARE(logs.size(), count);
        for (int i = 1; i < count; ++i) { // the first began alone: its name has no device
            const QString log = QFileInfo(w.session(i)->log_path()).fileName();
            QVERIFY2(log.startsWith(u"velqor_debug_127.0.0.1_"_s), qPrintable(log));
        }
        for (int i = 0; i < count; ++i) {
            const QByteArray bytes = read_file(w.session(i)->log_path());
            for (int j = 0; j < count; ++j)
                QCOMPARE(bytes.contains(greeting(j).trimmed()), i == j);
        }

        std::vector<TelnetThread*> workers;
        for (int i = 0; i < count; ++i)
            workers.push_back(w.session(i)->worker());
        QVERIFY(w.close());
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
        velqor::HighlightRule rule;
        rule.pattern = u"ERROR"_s;
        rule.alert = true;
        w.apply_highlight_rules({rule});
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(tab_description(w, 0), u"New Session \u2014 not connected"_s);
        connect_window(w, quiet.sim->port());
        QVERIFY(wait_until([&] { return w.session(0)->link_up(); }));
        QCOMPARE(w.new_session(), 1);
        w.device_port = alerting.sim->port();
        w.ip_input->setText(u"localhost"_s);
        QCOMPARE(w.session_tabs->tabText(1), u"localhost"_s);
        QCOMPARE(tab_description(w, 1), u"localhost \u2014 not connected"_s);
        // Connect it from the front, then put it behind.
        w.set_current_session(1);
        QTest::mouseClick(w.connect_button, Qt::LeftButton);
        w.set_current_session(0);
        QVERIFY(wait_until([&] { return w.session(1)->alerts()->count() == 2; }));
        QCOMPARE(w.session(1)->unseen_alerts(), 2);
        QCOMPARE(w.session_tabs->tabText(1), u"localhost (2)"_s);
        QCOMPARE(tab_description(w, 1), u"localhost \u2014 connected, 2 alerts not seen"_s);
        // The front tab's status bar counts its own alerts: none.
        QVERIFY(!w.alert_button->isVisible());

        w.set_current_session(1);
        QCOMPARE(w.session_tabs->tabText(1), u"localhost"_s);
        QCOMPARE(w.session(1)->unseen_alerts(), 0);
        QVERIFY(w.alert_button->isVisible());
        QVERIFY2(w.alert_button->text().startsWith(u"2 alerts"_s),
                 qPrintable(w.alert_button->text()));

        // Disconnected, the tab says so.
        QTest::mouseClick(w.disconnect_button, Qt::LeftButton);
        QVERIFY(wait_until(
            [&] { return tab_description(w, 1) == u"localhost \u2014 not connected"_s; }));
        QVERIFY(modals.boxes.isEmpty());
    }

    // The keys move between the tabs and open and close them; closing a tab with output asks.
    void keys_move_between_tabs() {
        PrivateStorage storage;
        ModalWatcher modals;
        Window w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QApplication::setActiveWindow(&w);
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QTest::keyClick(w.ip_input, Qt::Key_T, Qt::ControlModifier);
        QTest::keyClick(w.ip_input, Qt::Key_T, Qt::ControlModifier);
        QCOMPARE(w.session_count(), 3);
        QCOMPARE(w.current_index(), 2);
        QVERIFY(w.ip_input->hasFocus()); // a new tab starts in its address field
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
            QCOMPARE(w.current_index(), step.index);
        }
        // The output pane has the focus: the keys still work there.
        w.output_text->setFocus();
        QTest::keyClick(w.output_text, Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(w.current_index(), 0);

        w.on_output_received(u"something to lose\n"_s);
        QTest::keyClick(w.output_text, Qt::Key_W, Qt::ControlModifier);
        QCOMPARE(modals.questions.size(), 1);
        QCOMPARE(modals.questions.first().title, u"Close Session"_s);
        QCOMPARE(w.session_count(), 2);
        // The keyboard goes on in the tab now in front (once the question gave the window back).
        QApplication::setActiveWindow(&w);
        QVERIFY(w.focusWidget() && w.focusWidget()->isVisible());
        QTest::keyClick(w.focusWidget(), Qt::Key_W, Qt::ControlModifier);
        QCOMPARE(modals.questions.size(), 1); // nothing to lose there: no question
        QCOMPARE(w.session_count(), 1);
        QVERIFY(!w.session_tabs->tabBar()->isVisible());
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
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            w.ip_input->setText(u"10.9.8.7"_s);
            w.new_session(u"192.0.2.1"_s);
            QVERIFY(w.close());
        }
        QCOMPARE(read_file(settings), QByteArray("{\"last_ip\": \"192.0.2.1\"}"));
        QVERIFY(!read_file(state).contains("sessions"));
        {
            Window w;
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            QCOMPARE(w.session_count(), 1);
            w.reopen_sessions_action->setChecked(true);
            w.new_session(u"192.0.2.1"_s);
            QCOMPARE(w.new_session(), 2);
            connect_window(w, device.sim->port(), u"localhost"_s);
            QVERIFY(wait_until([&] { return w.session(2)->link_up(); }));
            w.set_current_session(1);
            QVERIFY(w.close());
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
            w.device_port = device.sim->port(); // (only tests point the window elsewhere)
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            QCOMPARE(w.session_count(), 3);
            QCOMPARE(w.current_index(), 1);
            QCOMPARE(w.ip_input->text(), u"192.0.2.1"_s);
            QVERIFY(!w.session(0)->running());
            QVERIFY(!w.session(1)->running());
            QVERIFY(wait_until(
                [&] { return w.session(2)->pane()->plain_text().contains(u"device 7 ready"_s); }));
            QCOMPARE(w.session_tabs->tabText(2), u"localhost"_s);
            QVERIFY(w.close());
        }
        QVERIFY(modals.boxes.isEmpty());
    }

    // A named device shows its name on its tab and in the names of its files; a tab's "Name This
    // Device…" names it.
    void tabs_show_device_names() {
        PrivateStorage storage;
        ModalWatcher modals;
        Window w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.ip_input->setText(u"10.0.0.1"_s);
        QCOMPARE(w.new_session(u"192.0.2.9"_s), 1);
        QCOMPARE(w.session_file_tag(), u"192.0.2.9"_s);
        QTimer::singleShot(0, &w, [] {
            auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            dialog->setTextValue(u"Encoder A/B"_s);
            dialog->accept();
        });
        w.on_name_device(1);
        QCOMPARE(w.session_tabs->tabText(1), u"Encoder A/B"_s);
        QCOMPARE(w.session_tabs->tabText(0), u"10.0.0.1"_s);
        QCOMPARE(w.session_file_tag(), u"Encoder_A_B"_s);
        QVERIFY(read_file(storage.storage_folder() + u"/devices.json"_s).contains("Encoder A/B"));
        w.set_current_session(0);
        QCOMPARE(w.session_file_tag(), u"10.0.0.1"_s);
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
        QCOMPARE(w.session_count(), 1);
        QVERIFY2(w.file_warning_label->text().startsWith(u"window_state.json can't be used"_s),
                 qPrintable(w.file_warning_label->text()));
    }
};

QTEST_MAIN(TestSessions)
#include "test_sessions.moc"
