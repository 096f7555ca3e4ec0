/*
 * Turns each test step into a lookup of a live widget followed by a real event, signal or property
 * change on it. Nothing is cached: every call searches again, so it follows tab switches and new
 * tabs. Lookups of a tab's controls start from the page in front, those of menus, command line and
 * status bar from the window. Most lookups end in found(), which stops the test on a missing
 * object. Sessions and panes come from the window by tab index and may be null.
 */
#include "window_driver.h"

#include "commands/command_line.h"
#include "commands/user_button_row.h"
#include "pane/filter_bar.h"
#include "pane/find_bar.h"
#include "simulator.h"
#include "window/velqor_debug_window.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

WindowDriver::WindowDriver(VelqorDebugLoggingToolWindow& window) : window_(window) {}

bool WindowDriver::show() {
    window_.show();
    // show() only asks for the window; events sent before it is exposed could be lost.
    return QTest::qWaitForWindowExposed(&window_);
}

bool WindowDriver::close() {
    return window_.close();
}

// Null while there is no tab widget or it has no current page.
QWidget* WindowDriver::page() const {
    return tabs() ? tabs()->currentWidget() : nullptr;
}

// A control, menu item or bar the driver can't find is a fault of the test (or a renamed control):
// the test stops there rather than go on without it.
namespace {
// Hands the pointer back so that a lookup can be wrapped in place; qFatal ends the process by
// default.
template <typename T> T* found(T* object, const QString& name) {
    if (!object)
        qFatal("The window has no %s", qPrintable(name));
    return object;
}
} // namespace

// Searches the front page alone, so a control of the same name in another tab is not picked up.
QWidget* WindowDriver::control(const char* name) const {
    return found(page()->findChild<QWidget*>(QString::fromLatin1(name)), QString::fromLatin1(name));
}

// Null if the name belongs to a widget of another type; control() itself stops the test only when
// nothing has the name.
QPushButton* WindowDriver::button(const char* name) const {
    return qobject_cast<QPushButton*>(control(name));
}

QLabel* WindowDriver::label(const char* name) const {
    return qobject_cast<QLabel*>(control(name));
}

QLineEdit* WindowDriver::address_field() const {
    return qobject_cast<QLineEdit*>(control("ip_input"));
}

QTextEdit* WindowDriver::output_view() const {
    return qobject_cast<QTextEdit*>(control("output_text"));
}

// isEnabled() also takes the parents into account: a control in a disabled container reads as
// disabled.
bool WindowDriver::enabled(const char* name) const {
    const QWidget* widget = control(name);
    return widget && widget->isEnabled();
}

// setText replaces the whole text without key events, so it emits textChanged but not textEdited.
void WindowDriver::type_address(const QString& address) {
    address_field()->setText(address);
}

QString WindowDriver::address() const {
    return address_field()->text();
}

void WindowDriver::set_port(quint16 port) {
    window_.device_port = port;
}

// Port and address are set before the click, so that the connect it starts finds both in place.
void WindowDriver::connect_to(quint16 port, const QString& host) {
    set_port(port);
    type_address(host);
    click_connect();
}

// The second found() catches a name that exists but is not a push button. The click is a mouse
// event, so a disabled button ignores it.
void WindowDriver::click(const char* button_name) {
    QTest::mouseClick(found(button(button_name), QString::fromLatin1(button_name)), Qt::LeftButton);
}

void WindowDriver::click_connect() {
    click("connect_button");
}

void WindowDriver::click_disconnect() {
    click("disconnect_button");
}

void WindowDriver::click_save() {
    click("save_button");
}

void WindowDriver::click_clear() {
    click("clear_button");
}

// A negative `tab` stands for the one in front. Null when the window has no session for the index.
velqor::OutputPane* WindowDriver::pane(int tab) const {
    const velqor::DeviceSession* shown = session(tab < 0 ? current_tab() : tab);
    return shown ? shown->pane() : nullptr;
}

velqor::FindBar* WindowDriver::find_bar() const {
    return found(page()->findChild<velqor::FindBar*>(QStringLiteral("find_bar")),
                 QStringLiteral("find bar"));
}

velqor::FilterBar* WindowDriver::filter_bar() const {
    return found(page()->findChild<velqor::FilterBar*>(QStringLiteral("filter_bar")),
                 QStringLiteral("filter bar"));
}

// Empty both for an empty pane and for a tab without a session; use pane() to tell them apart.
QString WindowDriver::pane_text(int tab) const {
    const velqor::OutputPane* shown = pane(tab);
    return shown ? shown->plain_text() : QString();
}

// Searched from the window rather than the page, by type alone, as are the user's own buttons
// below.
velqor::CommandLine* WindowDriver::command_line() const {
    return found(window_.findChild<velqor::CommandLine*>(), QStringLiteral("command line"));
}

QLineEdit* WindowDriver::command_field() const {
    return command_line()->field;
}

QPushButton* WindowDriver::send_button() const {
    return command_line()->send_button;
}

// The text is set in one step, replacing what was typed before; only Return arrives as a key
// event.
void WindowDriver::type_command(const QString& line) {
    command_field()->setText(line);
    QTest::keyClick(command_field(), Qt::Key_Return);
}

velqor::UserButtonRow* WindowDriver::user_button_row() const {
    return found(window_.findChild<velqor::UserButtonRow*>(),
                 QStringLiteral("own command buttons"));
}

QList<QPushButton*> WindowDriver::user_buttons() const {
    return user_button_row()->button_widgets();
}

// These are the raw texts, with any '&' marker still in them, whereas click_user_button compares
// the label without it.
QStringList WindowDriver::user_button_labels() const {
    QStringList labels;
    for (const QPushButton* each : user_buttons())
        labels << each->text();
    return labels;
}

void WindowDriver::click_user_button(const QString& label) {
    QPushButton* pressed = nullptr;
    for (QPushButton* each : user_buttons()) {
        // A button texted "&Save && Quit" matches "Save & Quit". There is no break, so of several
        // equal labels the last one is clicked.
        if (shown_label(each->text()) == label)
            pressed = each;
    }
    QTest::mouseClick(found(pressed, label), Qt::LeftButton);
}

// The object name wins over the text. In the search by text the first match is taken, with '&'
// markers removed from the item's text but not from `name`.
QAction* WindowDriver::action(const QString& name) const {
    if (QAction* named = window_.findChild<QAction*>(name))
        return named;
    for (QAction* each : window_.findChildren<QAction*>()) {
        if (shown_label(each->text()) == name)
            return each;
    }
    // Reached when neither search matched: this stops the test. The type is spelled out because it
    // can't be deduced from nullptr.
    return found<QAction>(nullptr, name);
}

QMenu* WindowDriver::menu(const QString& name) const {
    return found(window_.findChild<QMenu*>(name), name);
}

void WindowDriver::trigger(const QString& name) {
    action(name)->trigger();
}

// setChecked emits toggled, and only if the state changes; it doesn't emit triggered as a user's
// click would. Use trigger() to test handlers of that signal.
void WindowDriver::set_checked(const QString& name, bool on) {
    action(name)->setChecked(on);
}

bool WindowDriver::checked(const QString& name) const {
    return action(name)->isChecked();
}

QStatusBar* WindowDriver::status_bar() const {
    return window_.findChild<QStatusBar*>(QStringLiteral("statusbar"));
}

// The temporary message only: empty once it has timed out or been cleared.
QString WindowDriver::status() const {
    return status_bar()->currentMessage();
}

// The status is read again at each check, and a part of the message is enough to match.
bool WindowDriver::wait_status(const QString& text, int timeout_ms) const {
    return wait_until([&] { return status().contains(text); }, timeout_ms);
}

QWidget* WindowDriver::status_widget(const QString& accessible_name) const {
    QWidget* first = nullptr;
    for (QWidget* widget : status_bar()->findChildren<QWidget*>()) {
        if (widget->accessibleName() != accessible_name)
            continue;
        // isVisibleTo asks whether the widget would show if the window did, so this works before
        // the window is shown as well.
        if (widget->isVisibleTo(&window_))
            return widget;
        // With no visible match the first hidden one is returned, so a test can check that a
        // warning is hidden.
        if (!first)
            first = widget;
    }
    return found(first, accessible_name);
}

QLabel* WindowDriver::log_warning() const {
    return qobject_cast<QLabel*>(status_widget(QStringLiteral("Session log warning")));
}

// Taken from the front tab's pane, not from the status bar; null without a session.
QLabel* WindowDriver::holding_hint() const {
    return pane() ? pane()->holding_hint() : nullptr;
}

QLabel* WindowDriver::file_warning() const {
    return qobject_cast<QLabel*>(status_widget(QStringLiteral("File warning")));
}

QPushButton* WindowDriver::alert_button() const {
    return qobject_cast<QPushButton*>(status_widget(QStringLiteral("Alerts")));
}

QTabWidget* WindowDriver::tabs() const {
    return window_.findChild<QTabWidget*>(QStringLiteral("session_tabs"));
}

int WindowDriver::tab_count() const {
    return tabs()->count();
}

int WindowDriver::current_tab() const {
    return tabs()->currentIndex();
}

void WindowDriver::switch_to(int tab) {
    tabs()->setCurrentIndex(tab);
}

// Relies on the action bringing the new tab to the front: both the typed address and the returned
// index go by the current tab. An empty address leaves the field as the window filled it.
int WindowDriver::open_tab(const QString& address) {
    trigger(QStringLiteral("new_session_action"));
    if (!address.isEmpty())
        type_address(address);
    return current_tab();
}

bool WindowDriver::close_tab(int tab) {
    // The signal returns nothing, so the count before and after tells whether the tab went.
    const int before = tab_count();
    emit tabs()->tabCloseRequested(tab); // as the tab's close button does
    return tab_count() < before;
}

bool WindowDriver::tab_bar_visible() const {
    return tabs()->tabBar()->isVisible();
}

QString WindowDriver::tab_text(int tab) const {
    return tabs()->tabText(tab);
}

QString WindowDriver::tab_tooltip(int tab) const {
    return tabs()->tabToolTip(tab);
}

// A tab without a session reads as off, the same as one that isn't connected.
velqor::DeviceSession::State WindowDriver::tab_state(int tab) const {
    const velqor::DeviceSession* shown = session(tab);
    return shown ? shown->state() : velqor::DeviceSession::State::off;
}

bool WindowDriver::tab_connected(int tab) const {
    return tab_state(tab) == velqor::DeviceSession::State::connected;
}

velqor::DeviceSession* WindowDriver::session(int tab) const {
    return window_.session(tab);
}

bool WindowDriver::name_device(int tab, const QString& name) {
    QTabBar* bar = tabs()->tabBar();
    bool answered = false;
    QTimer poll;
    QElapsedTimer waited;
    waited.start();
    // The menu and then the box are modal: they are handled from a timer, and whatever is
    // still open after a while is closed so that the test goes on.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* item : menu->actions()) {
                // The text is compared without its '&' marker, and a disabled item is passed over.
                if (shown_label(item->text()) == QStringLiteral("Name This Device\u2026") &&
                    item->isEnabled()) {
                    menu->setActiveAction(item);
                    QTest::keyClick(menu, Qt::Key_Return);
                    // Leaves before the close() below, which is for a menu without the item or
                    // with it disabled.
                    return;
                }
            }
            menu->close();
        } else if (auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget())) {
            // The name goes in before accept(), which ends the box with the value it holds at that
            // moment.
            dialog->setTextValue(name);
            dialog->accept();
            answered = true;
        } else if (waited.elapsed() > 10000) {
            if (QWidget* open = QApplication::activeModalWidget())
                open->close();
        }
    });
    // Started before the signal: the signal's handler can block in the menu's own event loop,
    // where only the timer gets to run.
    poll.start(10);
    // Stands in for a right-click in the middle of the tab; the position is in the tab bar's
    // coordinates.
    emit bar->customContextMenuRequested(bar->tabRect(tab).center());
    return answered;
}
