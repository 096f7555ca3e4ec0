// What the window keeps between runs (window_state.json), what the status bar shows once a notice
// has gone, and the ways to the storage folder from the keyboard and the File menu.
#include "files/window_state.h"
#include "support.h"
#include "window/velqor_debug_window.h"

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
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            QCOMPARE(w.size(), QSize(800, 600)); // nothing kept yet
            QVERIFY(w.follow_output_action->isChecked());
            w.resize(1000, 700);
            w.zoom_in_action->trigger();
            w.zoom_in_action->trigger();
            w.zoom_in_action->trigger();
            w.zoom_out_action->trigger();
            zoomed_size = w.output_text->font().pointSize();
            w.follow_output_action->setChecked(false);
            QVERIFY(w.close());
        }
        QCOMPARE(read_file(settings_file(storage)), settings);
        QCOMPARE(read_file(state_file(storage)),
                 QByteArray("{\"width\": 1000, \"height\": 700, \"maximized\": false, \"zoom\": 2, "
                            "\"follow_output\": false}"));
        {
            Window w;
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            QCOMPARE(w.size(), QSize(1000, 700));
            QCOMPARE(w.output_text->font().pointSize(), zoomed_size);
            QVERIFY(!w.follow_output_action->isChecked());
            QVERIFY(!w.output_pane->following());
            w.actual_size_action->trigger();
            w.follow_output_action->setChecked(true);
            QVERIFY(w.close());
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
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QString shown = w.file_warning_label->text();
        QVERIFY2(w.file_warning_label->isVisible(), qPrintable(shown));
        QVERIFY2(shown.startsWith(u"window_state.json can't be used ("_s), qPrintable(shown));
        QVERIFY2(shown.contains(reason), qPrintable(shown));
        // Nothing of it is taken (the size is the window's own, widened by the warning).
        QVERIFY(w.follow_output_action->isChecked());
        QCOMPARE(w.output_pane->zoom_steps(), 0);
        QCOMPARE(w.height(), 600);
        if (folder) {
            QVERIFY2(shown.endsWith(u"; it is left as it is"_s), qPrintable(shown));
            QVERIFY(w.close());
            QVERIFY(QFileInfo(state_file(storage)).isDir());
            QCOMPARE(QDir(storage.storage_folder()).entryList({u"window_state.json*"_s}),
                     QStringList{u"window_state.json"_s});
            return;
        }
        QVERIFY2(shown.endsWith(u"; a copy of it is kept as window_state.json.unreadable"_s),
                 qPrintable(shown));
        QCOMPARE(read_file(state_file(storage) + u".unreadable"_s), content);
        w.resize(900, 650);
        QVERIFY(w.close());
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
        w.show();
        connect_window(w, sim.port());
        const QString connected = u"Connected to 127.0.0.1:%1"_s.arg(sim.port());
        QVERIFY(wait_until([&] { return w.statusbar->currentMessage() == connected; }));
        w.on_output_received(u"some output\n"_s);
        const QString target = storage.root() + u"/capture.txt"_s;
        modals.on_file_dialog = [&](QFileDialog* dialog) { choose_file(dialog, target); };
        w.on_save_output();
        const QString notice = u"Output saved to "_s + target;
        QCOMPARE(w.statusbar->currentMessage(), notice);
        QVERIFY(wait_until([&] { return w.statusbar->currentMessage() != notice; }, 6000));
        QCOMPARE(w.statusbar->currentMessage(), connected);

        QTest::mouseClick(w.disconnect_button, Qt::LeftButton);
        QVERIFY(wait_until([&] { return w.connect_button->isEnabled(); }));
        QCOMPARE(w.statusbar->currentMessage(), u"Disconnected"_s);
        w.statusbar->showMessage(u"a notice"_s, 50);
        QVERIFY(wait_until([&] { return w.statusbar->currentMessage() != u"a notice"_s; }));
        QCOMPARE(w.statusbar->currentMessage(), QString());
    }

    // The folder link is reached with Tab and opened with Enter; File ▸ Open Storage Folder
    // opens the same folder. (The desktop is replaced: nothing is launched.)
    void storage_folder_opens_from_the_keyboard_and_the_file_menu() {
        PrivateStorage storage;
        ModalWatcher modals;
        DesktopSpy desktop;
        QDesktopServices::setUrlHandler(u"file"_s, &desktop, "open");
        Window w;
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.clear_button->setFocus(Qt::TabFocusReason);
        QTest::keyClick(w.clear_button, Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w.open_folder_label));
        QTest::qWait(50); // the focus settles on the link
        QTest::keyClick(w.open_folder_label, Qt::Key_Return);
        QCOMPARE(desktop.opened.size(), 1);
        QCOMPARE(QDir::toNativeSeparators(desktop.opened[0].toLocalFile()), w.storage_path);
        // Tab leaves it for the next control, and coming back the link takes Enter again.
        QTest::keyClick(w.open_folder_label, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w.clear_button));
        QTest::keyClick(w.clear_button, Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w.open_folder_label));
        QTest::qWait(50);
        QTest::keyClick(w.open_folder_label, Qt::Key_Return);
        QCOMPARE(desktop.opened.size(), 2);

        QAction* entry = nullptr;
        for (QAction* action : w.file_menu->actions()) {
            if (action->text() == u"Open Storage Folder"_s)
                entry = action;
        }
        QVERIFY(entry);
        entry->trigger();
        QCOMPARE(desktop.opened.size(), 3);
        QCOMPARE(desktop.opened[2], QUrl::fromLocalFile(w.storage_path));
        QDesktopServices::unsetUrlHandler(u"file"_s);
        QVERIFY(modals.boxes.isEmpty());
    }
};

QTEST_MAIN(TestWindowState)
#include "test_window_state.moc"
