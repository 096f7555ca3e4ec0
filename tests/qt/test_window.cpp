// The main window offscreen, against the device simulator over loopback TCP.
#include "pane/capture_layout.h"
#include "support.h"
#include "window/velqor_debug_window.h"
#include "window_driver.h"

#include <QAccessible>
#include <QFile>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include <memory>

using namespace Qt::StringLiterals;
using Window = VelqorDebugLoggingToolWindow;

namespace {

// Control states as one comparable text: enabled flags and, for the toggles, checked + label.
QString control_state(const WindowDriver& driver) {
    auto flag = [](const QWidget* widget) { return widget->isEnabled() ? u"E"_s : u"-"_s; };
    auto toggle = [&](const QPushButton* b) {
        return flag(b) + (b->isChecked() ? u"C"_s : u"u"_s) + u'(' + shown_label(b->text()) + u')';
    };
    return flag(driver.button("connect_button")) + flag(driver.button("disconnect_button")) +
           flag(driver.address_field()) + u' ' + toggle(driver.button("debug_toggle_button")) +
           u' ' + toggle(driver.button("debug_video_toggle_button")) + u' ' +
           flag(driver.button("debug_video_2_button")) + flag(driver.button("printf_button")) +
           flag(driver.button("check_all_button"));
}

const QString idle_state = u"E-E -u(Enable Debug) -u(Enable Video Debug) ---"_s;
// Connect accepted, the connection not up yet: the commands wait for it.
const QString opening_state = u"-E- -u(Enable Debug) -u(Enable Video Debug) ---"_s;
const QString connected_state = u"-E- Eu(Enable Debug) Eu(Enable Video Debug) EEE"_s;

// The foreground colour of the first character of `needle` in the pane.
QColor colour_of(const WindowDriver& driver, const QString& needle) {
    QTextDocument* document = driver.output_view()->document();
    const QTextCursor found = document->find(needle);
    if (found.isNull())
        return {};
    const auto* layout = qobject_cast<const velqor::CaptureLayout*>(document->documentLayout());
    return layout->colour_at(found.selectionStart());
}

struct Fixture {
    PrivateStorage storage;
    ModalWatcher modals;
    std::unique_ptr<Window> window = std::make_unique<Window>();
    // Besides what a user sees, the tests look through driver.window() at whether a worker was
    // started or has finished (telnet_thread), at the theme's default text colour, and hand
    // output to the worker's output handler (on_output_received) without a device.
    WindowDriver driver{*window};

    bool wait_idle() {
        return wait_until([&] { return control_state(driver) == idle_state; }, 20000);
    }
    QString settings() const {
        QFile file(storage.storage_folder() + u"/Velqor_Debug.json"_s);
        return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : u"<none>"_s;
    }
};

} // namespace

class TestWindow : public QObject {
    Q_OBJECT

private slots:
    void starts_idle_with_title_and_accessible_names() {
        {
            QMainWindow bare; // what setupUi alone gives, before any layout pass
            Ui_MainWindow ui;
            ui.setupUi(&bare);
            QCOMPARE(bare.objectName(), u"MainWindow"_s);
            QCOMPARE(bare.windowTitle(), u"Telnet Debug Tool"_s);
        }
        Fixture f;
        QCOMPARE(f.window->size(), QSize(800, 600));
        f.window->show();
        QCOMPARE(f.window->windowTitle(), u"Velqor Debug v0.0.3"_s);
        QCOMPARE(control_state(f.driver), idle_state);
        QVERIFY(f.driver.status().isEmpty());
        QAccessibleInterface* field =
            QAccessible::queryAccessibleInterface(f.driver.address_field());
        QVERIFY(field->text(QAccessible::Name).startsWith(u"IP Address"_s));
        QAccessibleInterface* pane = QAccessible::queryAccessibleInterface(f.driver.output_view());
        QVERIFY(pane->text(QAccessible::Name).contains(u"output"_s, Qt::CaseInsensitive));
    }

    void blank_address_is_refused_and_nothing_is_written() {
        Fixture f;
        f.driver.connect_to(1, u"   "_s);
        QVERIFY(f.modals.wait_boxes(1));
        QCOMPARE(f.modals.boxes[0].title, u"Input Error"_s);
        QCOMPARE(f.modals.boxes[0].text, u"Please enter an IP address"_s);
        QCOMPARE(control_state(f.driver), idle_state);
        QCOMPARE(f.settings(), u"<none>"_s);
        QVERIFY(!f.driver.window().telnet_thread);
    }

    // Enter in the address field does what Connect does: refuses a blank address, connects to
    // a real one.
    void enter_in_the_address_field_connects() {
        DeviceSim sim;
        QVERIFY(sim.started());
        Fixture f;
        f.driver.type_address(u"   "_s);
        QTest::keyClick(f.driver.address_field(), Qt::Key_Return);
        QVERIFY(f.modals.wait_boxes(1));
        QCOMPARE(f.modals.boxes[0].title, u"Input Error"_s);
        QVERIFY(!f.driver.window().telnet_thread);

        f.driver.set_port(sim.port());
        f.driver.type_address(u"127.0.0.1"_s);
        QTest::keyClick(f.driver.address_field(), Qt::Key_Enter); // the keypad's Enter too
        QVERIFY(f.driver.window().telnet_thread);
        QCOMPARE(control_state(f.driver), opening_state);
        QCOMPARE(f.settings(), uR"({"last_ip": "127.0.0.1"})"_s);
        QVERIFY(wait_until([&] { return f.driver.status().startsWith(u"Connected"_s); }));
        QVERIFY(wait_until([&] { return control_state(f.driver) == connected_state; }));
        f.driver.click_disconnect();
        QVERIFY(f.wait_idle());
        QCOMPARE(f.modals.boxes.size(), 1);
    }

    void refused_connection_shows_box_and_returns_to_idle() {
        quint16 port;
        {
            DeviceSim free_port;
            port = free_port.port();
        }
        Fixture f;
        f.driver.output_view()->setPlainText(u"old capture"_s);
        f.driver.connect_to(port, u"  127.0.0.1 "_s);
        // At once, before any answer; the commands stay off, as nothing could be sent.
        QCOMPARE(control_state(f.driver), opening_state);
        QCOMPARE(f.settings(), u"{\"last_ip\": \"127.0.0.1\"}"_s);
        QVERIFY(f.driver.output_view()->toPlainText().isEmpty()); // cleared at Connect
        QVERIFY(f.modals.wait_boxes(1));
        QCOMPARE(f.modals.boxes[0].title, u"Connection Failed"_s);
        QVERIFY(f.modals.boxes[0].text.startsWith(u"Connection error: "_s));
#ifdef Q_OS_WIN
        // The status text (shown in the box too) names the Winsock error: 10061, refused.
        QVERIFY2(f.modals.boxes[0].text.contains(u"Windows error 10061"_s),
                 qPrintable(f.modals.boxes[0].text));
#endif
        QVERIFY(f.wait_idle());
        QCOMPARE(f.driver.status(), u"Disconnected"_s);
        QCOMPARE(f.driver.address(), u"  127.0.0.1 "_s); // the field keeps what was typed
        QVERIFY(f.driver.output_view()->toPlainText().isEmpty());
    }

    void connect_stream_colours_disconnect_and_reconnect() {
        DeviceSim sim({u"--mode"_s, u"flood"_s, u"--bytes"_s, u"9000"_s});
        Fixture f;
        f.window->show();
        f.driver.connect_to(sim.port());
        QVERIFY(wait_until(
            [&] { return f.driver.output_view()->toPlainText().contains(u"00000099"_s); }));
        QCOMPARE(control_state(f.driver), connected_state);
        QCOMPARE(f.driver.status(), u"Connected to 127.0.0.1:%1"_s.arg(sim.port()));
        const QString text = f.driver.output_view()->toPlainText();
        QVERIFY(!text.contains(QChar(0x1b))); // colour sequences never reach the pane
        QCOMPARE(colour_of(f.driver, u"INFO"_s), QColor(13, 188, 121));
        QCOMPARE(colour_of(f.driver, u"vid0"_s), QColor(17, 168, 205));
        QCOMPARE(colour_of(f.driver, u"00000042"_s), QColor(102, 102, 102));
        QCOMPARE(colour_of(f.driver, u"frame"_s), QColor(f.driver.window().default_text_color));

        f.driver.click_disconnect();
        QVERIFY(f.driver.window().telnet_thread->isFinished()); // the click waited for the thread
        QVERIFY(f.wait_idle());
        QCOMPARE(f.driver.status(), u"Disconnected"_s);
        QVERIFY(f.driver.output_view()->toPlainText().contains(u"00000099"_s)); // kept
        QVERIFY(f.modals.boxes.isEmpty());

        f.driver.connect_to(sim.port());
        QVERIFY(!f.driver.output_view()->toPlainText().contains(u"00000099"_s));
        QVERIFY(wait_until(
            [&] { return f.driver.output_view()->toPlainText().contains(u"00000099"_s); }));
        f.driver.close(); // while connected: disconnects and waits
        QVERIFY(f.driver.window().telnet_thread->isFinished());
        QCOMPARE(f.settings(), u"{\"last_ip\": \"127.0.0.1\"}"_s);
    }

    void output_goes_to_the_end_in_its_colours() {
        Fixture f;
        f.driver.window().on_output_received(u"\x1b[31mred\x1b[0m plain"_s);
        QTextCursor cursor = f.driver.output_view()->textCursor();
        cursor.setPosition(0);
        f.driver.output_view()->setTextCursor(cursor);       // the user clicked at the start
        f.driver.window().on_output_received(u"\x1b[32m"_s); // colour at the end of a chunk ...
        f.driver.window().on_output_received(u" next"_s);    // ... does not carry into the next one
        QCOMPARE(f.driver.output_view()->toPlainText(), u"red plain next"_s);
        QCOMPARE(colour_of(f.driver, u"red"_s), QColor(205, 49, 49));
        QCOMPARE(colour_of(f.driver, u"plain"_s), QColor(f.driver.window().default_text_color));
        QCOMPARE(colour_of(f.driver, u"next"_s), QColor(f.driver.window().default_text_color));
        QCOMPARE(f.driver.output_view()->textCursor().position(),
                 f.driver.output_view()->document()->characterCount() - 1);
    }
};

QTEST_MAIN(TestWindow)
#include "test_window.moc"
