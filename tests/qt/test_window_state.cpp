// What the window keeps between runs (window_state.json), what the status bar shows once a notice
// has gone, and the ways to the storage folder from the keyboard and the File menu.
#include "files/window_state.h"
#include "support.h"
#include "window/velqor_debug_window.h"
#include "window_driver.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QTest>
#include <QUrl>

#include <memory>

using namespace Qt::StringLiterals;
using Window = VelqorDebugLoggingToolWindow;

namespace {

class DesktopSpy : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
    Q_INVOKABLE void open(const QUrl& url) { opened << url; }
};

void write_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

QString state_file(const PrivateStorage& storage) {
    return storage.storage_folder() + u"/window_state.json"_s;
}

QString settings_file(const PrivateStorage& storage) {
    return storage.storage_folder() + u"/Velqor_Debug.json"_s;
}

} // namespace

class TestWindowState : public QObject {
    Q_OBJECT

private slots:
    // Size, zoom and Follow Output come back at the next start, from a file of their own: the
    // settings file keeps its bytes, whatever it held.
    void size_zoom_and_follow_come_back_and_the_settings_keep_their_bytes() {
        PrivateStorage storage;
        ModalWatcher modals;
        QVERIFY(QDir().mkpath(storage.storage_folder()));
        const QByteArray settings = "{\"last_ip\": \"10.1.2.3\"}";
        write_file(settings_file(storage), settings);
        int zoomed_size = 0;
        {
            Window w;
            WindowDriver driver(w);
            QVERIFY(driver.show());
            QCOMPARE(w.size(), QSize(800, 600)); // nothing kept yet
            QVERIFY(driver.checked(u"follow_output_action"_s));
            w.resize(1000, 700);
            driver.trigger(u"zoom_in_action"_s);
            driver.trigger(u"zoom_in_action"_s);
            driver.trigger(u"zoom_in_action"_s);
            driver.trigger(u"zoom_out_action"_s);
            zoomed_size = driver.output_view()->font().pointSize();
            driver.set_checked(u"follow_output_action"_s, false);
            QVERIFY(driver.close());
        }
        QCOMPARE(read_file(settings_file(storage)), settings);
        QCOMPARE(read_file(state_file(storage)),
                 QByteArray("{\"width\": 1000, \"height\": 700, \"maximized\": false, \"zoom\": 2, "
                            "\"follow_output\": false}"));
        {
            Window w;
            WindowDriver driver(w);
            QVERIFY(driver.show());
            QCOMPARE(w.size(), QSize(1000, 700));
            QCOMPARE(driver.output_view()->font().pointSize(), zoomed_size);
            QVERIFY(!driver.checked(u"follow_output_action"_s));
            QVERIFY(!driver.pane()->following());
            driver.trigger(u"actual_size_action"_s);
            driver.set_checked(u"follow_output_action"_s, true);
            QVERIFY(driver.close());
        }
        QCOMPARE(read_file(settings_file(storage)), settings);
        QCOMPARE(read_file(state_file(storage)),
                 QByteArray("{\"width\": 1000, \"height\": 700, \"maximized\": false, \"zoom\": 0, "
                            "\"follow_output\": true}"));
        QVERIFY(modals.boxes.isEmpty());
    }

    // A file that can't be used is named in the status bar; the window starts as it would
    // without one. A regular file is kept aside (its bytes unchanged) before it is written over at
    // close; anything else in its place is left as it is.
    void broken_file_is_named_kept_aside_and_never_overwritten_silently_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");
        QTest::newRow("cut short") << QByteArray("{\"width\": 1000, \"hei") << u"offset"_s;
        QTest::newRow("not an object") << QByteArray("[1000, 700]") << u"not a JSON object"_s;
        QTest::newRow("a size of the wrong kind")
            << QByteArray("{\"width\": \"1000\", \"height\": 900, \"zoom\": 3}") << u"width"_s;
        QTest::newRow("a zoom out of range")
            << QByteArray("{\"zoom\": 5000, \"follow_output\": false}") << u"zoom"_s;
        QTest::newRow("a flag of the wrong kind")
            << QByteArray("{\"follow_output\": 0}") << u"follow_output"_s;
        QTest::newRow("a folder in its place") << QByteArray() << u"directory"_s;
    }

    void broken_file_is_named_kept_aside_and_never_overwritten_silently() {
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        PrivateStorage storage;
        ModalWatcher modals;
        QVERIFY(QDir().mkpath(storage.storage_folder()));
        const bool folder = content.isEmpty();
        if (folder)
            QVERIFY(QDir().mkpath(state_file(storage)));
        else
            write_file(state_file(storage), content);
        Window w;
        WindowDriver driver(w);
        QVERIFY(driver.show());
        const QString shown = driver.file_warning()->text();
        QVERIFY2(driver.file_warning()->isVisible(), qPrintable(shown));
        QVERIFY2(shown.startsWith(u"window_state.json can't be used ("_s), qPrintable(shown));
        QVERIFY2(shown.contains(reason), qPrintable(shown));
        // Nothing of it is taken (the size is the window's own, widened by the warning).
        QVERIFY(driver.checked(u"follow_output_action"_s));
        QCOMPARE(driver.pane()->zoom_steps(), 0);
        QCOMPARE(w.height(), 600);
        if (folder) {
            QVERIFY2(shown.endsWith(u"; it is left as it is"_s), qPrintable(shown));
            QVERIFY(driver.close());
            QVERIFY(QFileInfo(state_file(storage)).isDir());
            QCOMPARE(QDir(storage.storage_folder()).entryList({u"window_state.json*"_s}),
                     QStringList{u"window_state.json"_s});
            return;
        }
        QVERIFY2(shown.endsWith(u"; a copy of it is kept as window_state.json.unreadable"_s),
                 qPrintable(shown));
        QCOMPARE(read_file(state_file(storage) + u".unreadable"_s), content);
        w.resize(900, 650);
        QVERIFY(driver.close());
        QCOMPARE(read_file(state_file(storage) + u".unreadable"_s), content);
        QCOMPARE(velqor::parse_window_state(read_file(state_file(storage))).width, 900);
    }

    // A notice shown for a while ("Output saved to …") gives the status bar back to the
    // connection's state while it runs; once the connection has ended, the bar is empty after a
    // notice as before.
    void status_bar_shows_the_connection_again_after_a_notice() {
        PrivateStorage storage;
        ModalWatcher modals;
        DeviceSim sim({u"--mode"_s, u"silence"_s});
        Window w;
        WindowDriver driver(w);
        driver.show();
        driver.connect_to(sim.port());
        const QString connected = u"Connected to 127.0.0.1:%1"_s.arg(sim.port());
        QVERIFY(wait_until([&] { return driver.status() == connected; }));
        // Output as the worker's signal hands it to the window's handler (the device is silent).
        driver.window().on_output_received(u"some output\n"_s);
        const QString target = storage.root() + u"/capture.txt"_s;
        modals.on_file_dialog = [&](QFileDialog* dialog) { choose_file(dialog, target); };
        driver.click_save();
        const QString notice = u"Output saved to "_s + target;
        QCOMPARE(driver.status(), notice);
        QVERIFY(wait_until([&] { return driver.status() != notice; }, 6000));
        QCOMPARE(driver.status(), connected);

        driver.click_disconnect();
        QVERIFY(wait_until([&] { return driver.enabled("connect_button"); }));
        QCOMPARE(driver.status(), u"Disconnected"_s);
        driver.status_bar()->showMessage(u"a notice"_s, 50);
        QVERIFY(wait_until([&] { return driver.status() != u"a notice"_s; }));
        QCOMPARE(driver.status(), QString());
    }

    // The folder link is reached with Tab and opened with Enter; File ▸ Open Storage Folder
    // opens the same folder. (The desktop is replaced: nothing is launched.)
    void storage_folder_opens_from_the_keyboard_and_the_file_menu() {
        PrivateStorage storage;
        ModalWatcher modals;
        DesktopSpy desktop;
        QDesktopServices::setUrlHandler(u"file"_s, &desktop, "open");
        Window w;
        WindowDriver driver(w);
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QWidget* clear = driver.control("clear_button");
        QWidget* link = driver.control("open_folder_label");
        // The folder the window uses, as it was given to it at start.
        const QString folder = driver.window().storage_path;
        clear->setFocus(Qt::TabFocusReason);
        QTest::keyClick(clear, Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), link);
        QTest::qWait(50); // the focus settles on the link
        QTest::keyClick(link, Qt::Key_Return);
        QCOMPARE(desktop.opened.size(), 1);
        QCOMPARE(QDir::toNativeSeparators(desktop.opened[0].toLocalFile()), folder);
        // Tab leaves it for the next control, and coming back the link takes Enter again.
        QTest::keyClick(link, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), clear);
        QTest::keyClick(clear, Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), link);
        QTest::qWait(50);
        QTest::keyClick(link, Qt::Key_Return);
        QCOMPARE(desktop.opened.size(), 2);

        QAction* entry = nullptr;
        for (QAction* action : driver.menu(u"file_menu"_s)->actions()) {
            if (shown_label(action->text()) == u"Open Storage Folder"_s)
                entry = action;
        }
        QVERIFY(entry);
        entry->trigger();
        QCOMPARE(desktop.opened.size(), 3);
        QCOMPARE(desktop.opened[2], QUrl::fromLocalFile(folder));
        QDesktopServices::unsetUrlHandler(u"file"_s);
        QVERIFY(modals.boxes.isEmpty());
    }
};

QTEST_MAIN(TestWindowState)
#include "test_window_state.moc"
