// The diagnostic log in the storage folder, Help > Open Diagnostic Log, and the warnings that
// reach the status bar, from the GUI thread and from the connection thread.
#include "support.h"
#include "window/velqor_debug_window.h"
#include "window_driver.h"

#include <QAccessible>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTest>
#include <QUrl>

#include <algorithm>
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

// A window on a private storage folder, every status bar message it shows, in order.
struct Fixture {
    PrivateStorage storage;
    ModalWatcher modals;
    QStringList statuses;
    std::unique_ptr<Window> window;
    std::unique_ptr<WindowDriver> driver;

    Window& open_window() {
        driver.reset();
        window = std::make_unique<Window>();
        driver = std::make_unique<WindowDriver>(*window);
        QObject::connect(driver->status_bar(), &QStatusBar::messageChanged, driver->status_bar(),
                         [this](const QString& text) { statuses << text; });
        window->show();
        return *window;
    }
    QString log_path() const { return storage.storage_folder() + u"/velqor_debug.log"_s; }
    bool status_seen(const QString& start) const {
        return wait_until([&] {
            return std::any_of(statuses.begin(), statuses.end(),
                               [&](const QString& s) { return s.startsWith(start); });
        });
    }
};

// A record as standard error shows it, on a line of its own.
QRegularExpression record_line(const QString& level, const QString& message) {
    return QRegularExpression(u"^\\d\\d:\\d\\d:\\d\\d "_s + level + u":Velqor Debug: "_s + message +
                                  u"\\r?$"_s,
                              QRegularExpression::MultilineOption);
}

QAction* help_entry(const WindowDriver& driver, const QString& text) {
    for (QAction* action : driver.menu(u"help_menu"_s)->actions()) {
        if (shown_label(action->text()) == text)
            return action;
    }
    return nullptr;
}

} // namespace

class TestDiagnostics : public QObject {
    Q_OBJECT

private slots:
    // A settings file that can't be read at start: the status bar says so once the window is
    // up, and the diagnostic log holds the record as standard error has it.
    void broken_settings_file_shows_in_status_bar_and_log() {
        Fixture f;
        QVERIFY(QDir().mkpath(f.storage.storage_folder()));
        QFile settings(f.storage.storage_folder() + u"/Velqor_Debug.json"_s);
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write(R"({"last_ip": "10.0.0.1",})");
        settings.close();
        LogCapture capture;
        f.open_window();
        QVERIFY(f.status_seen(u"Failed to load settings: "_s));
        const QStringList warnings = capture.messages("WARNING");
        QCOMPARE(warnings.size(), 1);
        QVERIFY(f.statuses.contains(warnings[0]));
        const QString log = QString::fromUtf8(read_file(f.log_path()));
        QVERIFY2(record_line(u"WARNING"_s, QRegularExpression::escape(warnings[0]))
                     .match(log)
                     .hasMatch(),
                 qPrintable(log));
        QVERIFY(f.modals.boxes.isEmpty());
    }

    // The connection thread's records: "Telnet connection established" and the error when the
    // device resets the connection go to the log; the status bar keeps the connection's own
    // words for it (the error record's text would only repeat them, before "Disconnected").
    void connection_thread_records_reach_log_and_status_bar() {
        DeviceSim sim({u"--mode"_s, u"reset-after"_s});
        QVERIFY(sim.started());
        Fixture f;
        LogCapture capture;
        f.open_window();
        WindowDriver& driver = *f.driver;
        driver.connect_to(sim.port());
        QVERIFY(wait_until([&] { return controls_text(driver) == idle_controls; }, 20000));
        const QStringList errors = capture.messages("ERROR");
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors[0].startsWith(u"OSError: "_s), qPrintable(errors[0]));
        QVERIFY(f.status_seen(u"Disconnected"_s));
        QVERIFY2(!f.statuses.contains(errors[0]), qPrintable(f.statuses.join(u'\n')));
        QCOMPARE(f.statuses.last(), u"Disconnected"_s);
        const QString log = QString::fromUtf8(read_file(f.log_path()));
        QVERIFY2(
            record_line(u"INFO"_s,
                        u"Telnet connection established \\(127\\.0\\.0\\.1:%1\\)"_s.arg(sim.port()))
                .match(log)
                .hasMatch(),
            qPrintable(log));
        QVERIFY2(
            record_line(u"ERROR"_s, QRegularExpression::escape(errors[0])).match(log).hasMatch(),
            qPrintable(log));
        QVERIFY(f.modals.boxes.isEmpty());
    }

    // Help > About Velqor Debug: the version, the Qt it runs on and the storage folder.
    void about_names_the_version_qt_and_the_storage_folder() {
        Fixture f;
        Window& w = f.open_window();
        f.driver->trigger(u"about_action"_s);
        QVERIFY(f.modals.wait_boxes(1));
        QCOMPARE(f.modals.boxes[0].title, u"About Velqor Debug"_s);
        const QString text = f.modals.boxes[0].text;
        QVERIFY2(text.contains(u"Velqor Debug v0.0.3"_s), qPrintable(text));
        QVERIFY2(text.contains(u"Qt "_s + QString::fromLatin1(qVersion())), qPrintable(text));
        QVERIFY2(text.contains(w.storage_path.toHtmlEscaped()), qPrintable(text));
        QCOMPARE(f.driver->menu(u"help_menu"_s)->actions().last(),
                 f.driver->action(u"about_action"_s));
    }

    // A Connect that fails is in the log with its device and its reason (the box that said it
    // is gone once answered).
    void a_failed_connect_is_logged_with_its_device() {
        quint16 port;
        {
            DeviceSim free_port;
            port = free_port.port();
        }
        Fixture f;
        f.open_window();
        WindowDriver& driver = *f.driver;
        driver.connect_to(port);
        QVERIFY(f.modals.wait_boxes(1));
        QVERIFY(wait_until([&] { return controls_text(driver) == idle_controls; }, 20000));
        const QString reason =
            f.modals.boxes[0].text.mid(QStringLiteral("Connection error: ").size());
        const QString log = QString::fromUtf8(read_file(f.log_path()));
        QVERIFY2(record_line(u"INFO"_s,
                             QRegularExpression::escape(
                                 u"Connection to 127.0.0.1:%1 failed: %2"_s.arg(port).arg(reason)))
                     .match(log)
                     .hasMatch(),
                 qPrintable(log));
    }

    // Help > Open Diagnostic Log: a screen reader finds it by its name; before anything was
    // logged the status bar says where the log will be, afterwards the desktop opens it.
    void help_menu_opens_the_diagnostic_log() {
        Fixture f;
        DesktopSpy desktop;
        QDesktopServices::setUrlHandler(u"file"_s, &desktop, "open");
        f.open_window();
        WindowDriver& driver = *f.driver;
        QAction* entry = help_entry(driver, u"Open Diagnostic Log"_s);
        QVERIFY(entry);
        QAccessibleInterface* menu =
            QAccessible::queryAccessibleInterface(driver.menu(u"help_menu"_s));
        QVERIFY(menu);
        QStringList names;
        for (int i = 0; i < menu->childCount(); ++i)
            names << menu->child(i)->text(QAccessible::Name);
        QVERIFY2(names.contains(u"Open Diagnostic Log"_s), qPrintable(names.join(u", "_s)));

        const QString native = QDir::toNativeSeparators(f.log_path());
        QVERIFY(!QFileInfo::exists(f.log_path()));
        entry->trigger();
        QCOMPARE(driver.status(), u"Nothing logged yet; the diagnostic log will be "_s + native);
        QVERIFY(desktop.opened.isEmpty());

        QVERIFY(QDir().mkpath(f.storage.storage_folder()));
        QFile log(f.log_path());
        QVERIFY(log.open(QIODevice::WriteOnly));
        log.write("00:00:00 INFO:Velqor Debug: Telnet connection established\n");
        log.close();
        entry->trigger();
        QCOMPARE(desktop.opened, QList<QUrl>{QUrl::fromLocalFile(native)});
        QDesktopServices::unsetUrlHandler(u"file"_s);
    }
};

QTEST_MAIN(TestDiagnostics)
#include "test_diagnostics.moc"
