// Drives the main window as a user does: types an address, presses buttons, triggers menu items,
// switches tabs, and reads what the window shows. Controls are found by their object names
// within the tab in front (or the window, for the menus and the status bar), so a test needs no
// knowledge of how the window keeps them.
#pragma once

#include "session/device_session.h"

#include <QString>
#include <QStringList>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QStatusBar;
class QTabWidget;
class QTextEdit;
class QWidget;
class VelqorDebugLoggingToolWindow;

namespace velqor {
class CommandLine;
class FilterBar;
class FindBar;
class UserButtonRow;
} // namespace velqor

// A label as the user reads it: without the '&' that marks its Alt-letter ("&&" is one '&').
inline QString shown_label(const QString& text) {
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size())
            ++i;
        shown += text[i];
    }
    return shown;
}

class WindowDriver {
public:
    explicit WindowDriver(VelqorDebugLoggingToolWindow& window);

    // The window itself, for the rare test that checks an internal on purpose (a worker's
    // counters, a handler called directly, the pane's layout). Each use says why.
    VelqorDebugLoggingToolWindow& window() const { return window_; }

    // Shows the window and waits (bounded) until it is exposed.
    bool show();
    // Closes the window as its close button does; whether it closed.
    bool close();

    // ---- the tab in front ----
    // Types `address` into the address field (replacing what it held).
    void type_address(const QString& address);
    QString address() const;
    // Points the window at `port` (the device's debug port; only tests change it), types `host`
    // and clicks Connect.
    void connect_to(quint16 port, const QString& host = QStringLiteral("127.0.0.1"));
    void set_port(quint16 port);
    void click_connect();
    void click_disconnect();
    void click_save();
    void click_clear();
    // A button of the tab by its object name ("printf_button", …).
    void click(const char* button_name);
    // The tab's controls by object name: to read their state ("connect_button",
    // "output_text", "ip_input", …). One that isn't there stops the test.
    QWidget* control(const char* name) const;
    QPushButton* button(const char* name) const;
    QLabel* label(const char* name) const;
    QLineEdit* address_field() const;
    QTextEdit* output_view() const;
    bool enabled(const char* name) const;

    // The pane's text as the user copies it (of tab `tab`, or the one in front).
    QString pane_text(int tab = -1) const;
    // The pane of tab `tab` (or the one in front), for checks of its own state that the window
    // shows only as pixels (whether it follows the output, its zoom steps).
    velqor::OutputPane* pane(int tab = -1) const;
    // The tab's find and filter bars (hidden until Edit ▸ Find / View ▸ Filter opens them).
    velqor::FindBar* find_bar() const;
    velqor::FilterBar* filter_bar() const;
    // The command line: its field and Send button, and the widget (whose history a test reads).
    QLineEdit* command_field() const;
    QPushButton* send_button() const;
    velqor::CommandLine* command_line() const;
    // Types `line` into the command line and presses Return.
    void type_command(const QString& line);
    // The user's own command buttons, left to right, and their row (hidden while there are none).
    velqor::UserButtonRow* user_button_row() const;
    QList<QPushButton*> user_buttons() const;
    QStringList user_button_labels() const;
    void click_user_button(const QString& label);

    // ---- the menus and the status bar ----
    // A menu item by its object name ("time_stamps_action", …) or, failing that, its text.
    QAction* action(const QString& name) const;
    // A menu of the menu bar by its object name ("file_menu", …).
    QMenu* menu(const QString& name) const;
    void trigger(const QString& name);
    void set_checked(const QString& name, bool on);
    bool checked(const QString& name) const;
    QStatusBar* status_bar() const;
    QString status() const;
    // Waits (bounded) until the status bar's message contains `text`.
    bool wait_status(const QString& text, int timeout_ms = 10000) const;
    // A status bar widget by its accessible name ("File warning", "Alerts", …); of several (one
    // per tab), the one in front.
    QWidget* status_widget(const QString& accessible_name) const;
    QLabel* file_warning() const;
    QLabel* log_warning() const;
    // "Holding — new output below" of the tab in front.
    QLabel* holding_hint() const;
    QPushButton* alert_button() const;

    // ---- the tabs ----
    QTabWidget* tabs() const;
    int tab_count() const;
    int current_tab() const;
    void switch_to(int tab);
    // File ▸ New Session, then types `address` in it; the new tab's index.
    int open_tab(const QString& address = {});
    // The tab's close button (asks first while its pane holds output); whether it closed.
    bool close_tab(int tab);
    bool tab_bar_visible() const;
    QString tab_text(int tab) const;
    QString tab_tooltip(int tab) const;
    velqor::DeviceSession::State tab_state(int tab) const;
    bool tab_connected(int tab) const;
    // The session behind tab `tab`: for checks of what the window can't show (its worker, its
    // log file's path, its alerts' count).
    velqor::DeviceSession* session(int tab) const;
    // The tab's own menu, "Name This Device…", and `name` typed into the box that asks; whether
    // the box was answered.
    bool name_device(int tab, const QString& name);

private:
    QWidget* page() const;
    VelqorDebugLoggingToolWindow& window_;
};
