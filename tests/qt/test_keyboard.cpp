// The window from the keyboard alone: where the focus starts, Tab and Shift+Tab around every
// control in reading order (one tab and three, idle and connected), Alt-letters for the menus and
// the buttons, and where the focus goes when another tab comes to the front.
#include "support.h"
#include "window/velqor_debug_window.h"
#include "window_driver.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTabBar>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using Window = VelqorDebugLoggingToolWindow;

namespace {

// A control as the test names it: its object name, else its accessible name, else its kind.
QString name_of(const QWidget* widget) {
    if (!widget)
        return u"<none>"_s;
    if (qobject_cast<const QTabBar*>(widget))
        return u"tab bar"_s;
    if (!widget->objectName().isEmpty() && !widget->objectName().startsWith(u"qt_"_s))
        return widget->objectName();
    if (!widget->accessibleName().isEmpty())
        return widget->accessibleName();
    return QString::fromLatin1(widget->metaObject()->className());
}

// The focus after each of `steps` presses of Tab (or Shift+Tab).
QStringList walk(int steps, bool forward) {
    QStringList seen;
    for (int i = 0; i < steps; ++i) {
        QWidget* focus = QApplication::focusWidget();
        if (!focus)
            return seen << u"<none>"_s;
        QTest::keyClick(focus, Qt::Key_Tab, forward ? Qt::NoModifier : Qt::ShiftModifier);
        seen << name_of(QApplication::focusWidget());
    }
    return seen;
}

const QStringList idle_stops = {u"ip_input"_s,          u"connect_button"_s, u"output_text"_s,
                                u"open_folder_label"_s, u"clear_button"_s,   u"save_button"_s};
const QStringList connected_stops = {u"disconnect_button"_s,
                                     u"debug_toggle_button"_s,
                                     u"debug_video_toggle_button"_s,
                                     u"debug_video_2_button"_s,
                                     u"printf_button"_s,
                                     u"check_all_button"_s,
                                     u"Command to send"_s,
                                     u"Send"_s,
                                     u"output_text"_s,
                                     u"open_folder_label"_s,
                                     u"clear_button"_s,
                                     u"save_button"_s};

// The letter after the single '&' of `text`, lower case; none: a null QChar.
QChar letter_of(const QString& text) {
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == u'&') {
            if (text[i + 1] != u'&')
                return text[i + 1].toLower();
            ++i;
        }
    }
    return {};
}

} // namespace

class TestKeyboard : public QObject {
    Q_OBJECT

private slots:
    void tab_goes_around_the_window_data() {
        QTest::addColumn<int>("tabs");
        QTest::addColumn<bool>("connected");
        QTest::newRow("one tab, idle") << 1 << false;
        QTest::newRow("one tab, connected") << 1 << true;
        QTest::newRow("three tabs, idle") << 3 << false;
        QTest::newRow("three tabs, connected") << 3 << true;
    }

    // From start the focus is in the address field; Tab reaches every enabled control of the
    // window once, in reading order, and comes back to the first; Shift+Tab goes the other way.
    void tab_goes_around_the_window() {
        QFETCH(int, tabs);
        QFETCH(bool, connected);
        PrivateStorage storage;
        ModalWatcher modals;
        DeviceSim sim;
        QVERIFY(sim.started());
        Window window;
        WindowDriver driver(window);
        QVERIFY(driver.show());
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QCOMPARE(name_of(QApplication::focusWidget()), u"ip_input"_s);
        for (int i = 1; i < tabs; ++i)
            driver.open_tab();
        if (connected) {
            driver.connect_to(sim.port());
            QVERIFY(wait_until([&] { return driver.tab_connected(driver.current_tab()); }));
        }
        QStringList stops = connected ? connected_stops : idle_stops;
        if (tabs > 1)
            stops.prepend(u"tab bar"_s);
        // Where typing goes: the command line once connected, else the address field.
        const QString start = connected ? u"Command to send"_s : u"ip_input"_s;
        QCOMPARE(name_of(QApplication::focusWidget()), start);
        const qsizetype at = stops.indexOf(start);
        const QStringList forward = stops.mid(at + 1) + stops.mid(0, at + 1);
        QCOMPARE(walk(int(stops.size()), true), forward);
        QStringList backward = forward;
        std::reverse(backward.begin(), backward.end());
        backward = backward.mid(1) << start;
        QCOMPARE(walk(int(stops.size()), false), backward);
        QVERIFY(modals.boxes.isEmpty());
    }

    // Switching tabs puts the focus where typing goes: the command line of a connected tab, the
    // address field of one that isn't; never Disconnect, which Space would press.
    void switching_tabs_puts_the_focus_where_typing_goes() {
        PrivateStorage storage;
        ModalWatcher modals;
        DeviceSim sim;
        QVERIFY(sim.started());
        Window window;
        WindowDriver driver(window);
        QVERIFY(driver.show());
        QVERIFY(QTest::qWaitForWindowActive(&window));
        driver.connect_to(sim.port());
        QVERIFY(wait_until([&] { return driver.tab_connected(0); }));
        driver.button("disconnect_button")->setFocus(Qt::TabFocusReason);
        driver.open_tab(u"10.9.9.9"_s);
        QCOMPARE(name_of(QApplication::focusWidget()), u"ip_input"_s);
        for (int round = 0; round < 2; ++round) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageUp, Qt::ControlModifier);
            QCOMPARE(driver.current_tab(), 0);
            QCOMPARE(name_of(QApplication::focusWidget()), u"Command to send"_s);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown, Qt::ControlModifier);
            QCOMPARE(driver.current_tab(), 1);
            QCOMPARE(name_of(QApplication::focusWidget()), u"ip_input"_s);
        }
        QVERIFY(driver.tab_connected(0));
        QVERIFY(modals.boxes.isEmpty());
    }

    // Every menu and every item has an Alt-letter, none shared within its menu or with the
    // window's buttons; Alt+F, Alt+E, Alt+V and Alt+H open their menus (they typed a letter into
    // the focused field).
    void menus_and_buttons_have_alt_letters() {
        PrivateStorage storage;
        ModalWatcher modals;
        Window window;
        WindowDriver driver(window);
        QVERIFY(driver.show());
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QList<QChar> window_letters;
        for (QAction* entry : window.menuBar()->actions()) {
            QVERIFY2(!letter_of(entry->text()).isNull(), qPrintable(entry->text()));
            window_letters << letter_of(entry->text());
            QList<QChar> letters;
            for (QAction* item : entry->menu()->actions()) {
                if (item->isSeparator())
                    continue;
                const QChar letter = letter_of(item->text());
                QVERIFY2(!letter.isNull(), qPrintable(item->text()));
                QVERIFY2(!letters.contains(letter), qPrintable(item->text()));
                letters << letter;
            }
        }
        for (const char* name :
             {"connect_button", "disconnect_button", "debug_toggle_button",
              "debug_video_toggle_button", "debug_video_2_button", "printf_button",
              "check_all_button", "clear_button", "save_button"}) {
            const QChar letter = letter_of(driver.button(name)->text());
            QVERIFY2(!letter.isNull() && !window_letters.contains(letter), name);
            window_letters << letter;
        }
        QCOMPARE(letter_of(driver.label("ip_label")->text()), u'r');
        QVERIFY(!window_letters.contains(u'r'));

        const std::pair<Qt::Key, const char*> menus[] = {{Qt::Key_F, "file_menu"},
                                                         {Qt::Key_E, "edit_menu"},
                                                         {Qt::Key_V, "view_menu"},
                                                         {Qt::Key_H, "help_menu"}};
        for (const auto& [key, name] : menus) {
            QMenu* menu = driver.menu(QString::fromLatin1(name));
            driver.address_field()->setFocus();
            QTest::keyClick(driver.address_field(), key, Qt::AltModifier);
            QVERIFY2(wait_until([&] { return menu->isVisible(); }, 2000), name);
            QTest::keyClick(menu, Qt::Key_Escape);
            QVERIFY(wait_until([&] { return !menu->isVisible(); }, 2000));
            window.menuBar()->setActiveAction(nullptr);
            QVERIFY2(driver.address().isEmpty(), qPrintable(driver.address()));
        }
        // The label's letter takes the keyboard to the address field.
        driver.button("clear_button")->setFocus();
        QTest::keyClick(driver.button("clear_button"), Qt::Key_R, Qt::AltModifier);
        QCOMPARE(QApplication::focusWidget(), driver.address_field());
        QVERIFY(modals.boxes.isEmpty());
    }
};

QTEST_MAIN(TestKeyboard)
#include "test_keyboard.moc"
