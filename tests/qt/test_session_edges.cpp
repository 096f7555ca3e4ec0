// Where one session's state meets the window's controls: options that act on every tab, the demo
// beside reopened sessions.
#include "files/settings.h"
#include "files/window_state.h"
#include "support.h"
#include "window/demo_device.h"
#include "window/velqor_debug_window.h"
#include "window_driver.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;
using Window = VelqorDebugLoggingToolWindow;

namespace {

void write_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The storage folder holds settings with Reopen Sessions at Start on and `state` as the window's
// file.
void reopen_on(const PrivateStorage& storage, const QByteArray& state) {
    QVERIFY(QDir().mkpath(storage.storage_folder()));
    write_file(storage.storage_folder() + u"/Velqor_Debug.json"_s,
               R"({"last_ip": "10.1.2.3", "reopen_sessions": true})");
    write_file(storage.storage_folder() + u"/window_state.json"_s, state);
}

// What --demo does to a window once it is built, with the simulator on `port` (the program's
// start calls the window's routine: no control of the window does this).
void start_demo(WindowDriver& driver, quint16 port) {
    driver.set_port(port);
    driver.window().open_demo_session(u"127.0.0.1"_s);
}

} // namespace

class TestSessionEdges : public QObject {
    Q_OBJECT

private slots:
    // View ▸ Limit History acts on every tab: one that would lose lines asks first, also when
    // that tab is not the one in front.
    void limit_history_asks_for_a_tab_behind() {
        PrivateStorage storage;
        ModalWatcher modals;
        Window w;
        WindowDriver driver(w);
        QVERIFY(driver.show());
        QCOMPARE(driver.open_tab(), 1);
        // Output straight into the tab's session, as its worker would hand it over.
        driver.session(1)->show(velqor::styled_chunk(numbered_lines(50)));
        driver.switch_to(0); // an empty tab in front
        QTimer::singleShot(0, &w, [] {
            auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            dialog->setIntValue(10);
            dialog->accept();
        });
        driver.trigger(u"limit_history_action"_s);
        // Either the user was asked, or the lines behind are still there.
        const QString behind = driver.pane_text(1);
        QVERIFY2(
            !modals.questions.isEmpty() || behind.contains(u"line 00000"_s),
            qPrintable(u"dropped without a question; the tab behind starts: "_s + behind.left(40)));
    }

    // A run with --demo keeps the sessions of the file as the settings keep the address: the
    // demo's address does not take the place of the tab's own at the next start.
    void demo_keeps_the_reopened_sessions() {
        PrivateStorage storage;
        ModalWatcher modals;
        reopen_on(storage,
                  R"({"sessions": [{"address": "10.1.2.3", "connected": false}, )"
                  R"({"address": "10.4.5.6", "connected": false}], "current_session": 1})");
        velqor::DemoDevice demo;
        QCOMPARE(demo.start(QStringLiteral(VELQOR_DEVICE_SIM), 0), QString());
        {
            Window w;
            WindowDriver driver(w);
            QCOMPARE(driver.tab_count(), 2);
            start_demo(driver, demo.port());
            // The demo in a tab of its own, in front.
            QCOMPARE(driver.tab_count(), 3);
            QCOMPARE(driver.current_tab(), 2);
            QVERIFY(wait_until([&] { return driver.tab_connected(2); }));
            // The host the session connected to: none, as it never connected.
            QCOMPARE(driver.session(1)->host(), QString());
            QVERIFY(driver.close());
        }
        const velqor::WindowState saved = velqor::parse_window_state(
            read_file(storage.storage_folder() + u"/window_state.json"_s));
        QCOMPARE(saved.sessions.size(), std::size_t(2));
        QCOMPARE(saved.sessions[0].address, u"10.1.2.3"_s);
        QCOMPARE(saved.sessions[1].address, u"10.4.5.6"_s);
        QCOMPARE(saved.current_session, 1);
        QVERIFY(modals.boxes.isEmpty());
    }

    // A tab reopened connected and the demo's Connect in the same tab: one connection, and the
    // tab's controls say it is up for as long as it is.
    void demo_and_reopened_connection_agree() {
        PrivateStorage storage;
        ModalWatcher modals;
        reopen_on(storage, R"({"sessions": [{"address": "127.0.0.1", "connected": true}]})");
        velqor::DemoDevice demo;
        QCOMPARE(demo.start(QStringLiteral(VELQOR_DEVICE_SIM), 0), QString());
        Window w;
        WindowDriver driver(w);
        start_demo(driver, demo.port());
        driver.switch_to(0);
        QVERIFY(wait_until([&] { return driver.tab_connected(0); }));
        // Whatever a second Connect would have left queued has arrived by now.
        QTest::qWait(1000);
        QVERIFY(driver.session(0)->running());
        QCOMPARE(driver.tab_tooltip(0), u"127.0.0.1 \u2014 connected"_s);
        QVERIFY(!driver.enabled("connect_button"));
        QVERIFY(driver.enabled("disconnect_button"));
        // A Connect of the tab already connected changes nothing: the handler itself, as the
        // button is off by now, and the worker compared, which the window doesn't show.
        TelnetThread* worker = driver.session(0)->worker();
        driver.window().on_connect();
        QCOMPARE(driver.session(0)->worker(), worker);
        QVERIFY(driver.close());
        QVERIFY(modals.boxes.isEmpty());
    }
    // Tabs reopened connected whose devices are not there: no box per tab at start; each tab
    // says it is not connected and why. A Connect of the user's that fails says so in a box that
    // names the device.
    void failures_behind_the_front_name_their_device() {
        PrivateStorage storage;
        ModalWatcher modals;
        quint16 closed_port = 0;
        {
            DeviceSim gone; // its port, free again once it has ended
            QVERIFY(gone.started());
            closed_port = gone.port();
        }
        reopen_on(storage, R"({"sessions": [{"address": "127.0.0.1", "connected": true}, )"
                           R"({"address": "127.0.0.2", "connected": true}, )"
                           R"({"address": "127.0.0.3", "connected": true}]})");
        Window w;
        WindowDriver driver(w);
        driver.set_port(closed_port);
        QCOMPARE(driver.tab_count(), 3);
        // Each reopened tab's worker has tried and ended (the tabs can't tell that apart from
        // not having tried yet).
        QVERIFY(wait_until([&] {
            for (int i = 0; i < 3; ++i) {
                if (!driver.session(i)->worker() || driver.session(i)->running())
                    return false;
            }
            return true;
        }));
        QTest::qWait(200);
        QVERIFY(modals.boxes.isEmpty());
        for (int i = 0; i < 3; ++i) {
            const QString tip = driver.tab_tooltip(i);
            QVERIFY2(tip.startsWith(u"127.0.0.%1 \u2014 not connected: "_s.arg(i + 1)) &&
                         tip.contains(u"error"_s, Qt::CaseInsensitive),
                     qPrintable(tip));
        }
        driver.switch_to(1);
        driver.click_connect();
        QVERIFY(modals.wait_boxes(1));
        QCOMPARE(modals.boxes.first().title, u"Connection Failed"_s);
        QVERIFY2(modals.boxes.first().text.startsWith(u"127.0.0.2: "_s),
                 qPrintable(modals.boxes.first().text));
    }
    // A tab changed while Save writes in the background (before its progress window shows):
    // the tab that saved gets its Save button back, and the other tab's stays as it was.
    void save_button_comes_back_in_its_own_tab() {
        PrivateStorage storage;
        ModalWatcher modals;
        Window w;
        WindowDriver driver(w);
        QVERIFY(driver.show());
        QCOMPARE(driver.open_tab(), 1);
        driver.switch_to(0);
        QPushButton* first_save = driver.button("save_button");
        // Output straight into the tab's session, as its worker would hand it over.
        driver.session(0)->show(velqor::styled_chunk(numbered_lines(100'000)));
        const QString path = storage.root() + u"/saved.txt"_s;
        bool switched = false;
        QTimer watch;
        watch.setInterval(0);
        QObject::connect(&watch, &QTimer::timeout, &w, [&] {
            if (!first_save->isEnabled()) { // the write runs: the user goes to the other tab
                switched = true;
                watch.stop();
                driver.switch_to(1);
            }
        });
        modals.on_file_dialog = [&](QFileDialog* dialog) {
            choose_file(dialog, path);
            watch.start();
        };
        driver.click_save();
        QVERIFY(modals.wait_boxes(1));
        QVERIFY2(switched, "the write ended before the tab could change");
        QCOMPARE(driver.current_tab(), 1);
        QVERIFY(driver.pane_text(0).size() > 0);
        QVERIFY2(first_save->isEnabled(), "the tab that saved keeps its Save button off");
        QVERIFY(driver.enabled("save_button"));
    }
    // More tabs than the file may list: the window writes a list it can read again at the next
    // start (the first tabs), not one that makes the whole file unusable.
    void more_tabs_than_the_list_holds() {
        PrivateStorage storage;
        ModalWatcher modals;
        reopen_on(storage, "{}");
        constexpr int count = velqor::WindowState::max_sessions + 1;
        {
            Window w;
            WindowDriver driver(w);
            for (int i = 1; i < count; ++i)
                driver.open_tab(u"10.0.0.%1"_s.arg(i));
            QCOMPARE(driver.tab_count(), count);
            QVERIFY(driver.close());
        }
        Window w;
        WindowDriver driver(w);
        QVERIFY2(driver.file_warning()->text().isEmpty(),
                 qPrintable(driver.file_warning()->text()));
        QCOMPARE(driver.tab_count(), velqor::WindowState::max_sessions);
        QCOMPARE(driver.tab_text(1), u"10.0.0.1"_s);
    }
};

QTEST_MAIN(TestSessionEdges)
#include "test_session_edges.moc"
