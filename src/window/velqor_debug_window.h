// The main window: a shell around device sessions, one tab each (the tab bar shows from the second
// one on). Each tab holds the controls of one device; the window's handlers act on the session in
// front, whose controls the Ui_MainWindow members point at. What a device's output, log and alerts
// need is wired inside its session (src/session/).
#pragma once

#include "automation/trigger.h"
#include "commands/highlight_rule.h"
#include "connection/telnet_thread.h"
#include "files/known_devices.h"
#include "files/session_log.h"
#include "pane/output_pane.h"
#include "session/device_session.h"
#include "session/output_turns.h"
#include "ui_MainWindow.h"

#include "files/window_state.h"

#include <QDateTime>
#include <QMainWindow>
#include <QString>

#include <array>
#include <memory>
#include <vector>

class QCloseEvent;
class QLabel;
class QTabWidget;
class QTimer;

namespace velqor {
class AlertWatch;
class HighlightMatcher;
class CommandLine;
class UserButtonRow;
} // namespace velqor

class VelqorDebugLoggingToolWindow : public QMainWindow, public Ui_MainWindow {
    Q_OBJECT

public:
    explicit VelqorDebugLoggingToolWindow(QWidget* parent = nullptr);
    ~VelqorDebugLoggingToolWindow() override;

    QString name;
    QString version;
    QString storage_path;
    QString storage_file;
    QString default_text_color;
    // The worker of the session in front, while it has one.
    TelnetThread* telnet_thread = nullptr;
    // The device's debug port and the connection time-out; only tests change them.
    quint16 device_port = TelnetThread::default_port;
    std::chrono::milliseconds connect_timeout = std::chrono::seconds(10);
    // How long a connection must stay up for the reconnect waits to start again at 1 s (tests
    // of many quick restarts shorten it).
    std::chrono::milliseconds steady_connection = TelnetThread::default_steady_connection;
    // --demo: the simulator's address. While the field holds it, saving the settings keeps the
    // device address the file remembers, so trying the demo doesn't lose it.
    QString demo_address;

    void on_set_palette();
    void load_settings();
    void save_settings();
    void parse_and_insert_ansi_text(const QString& text);

    // The time stamp of saved captures and session logs for `when`: 07MAR2025_093015.
    static QString time_stamp(const QDateTime& when);

    // The proposed file name for a capture saved at `when`: velqor_debug_07MAR2025_093015.txt.
    static QString save_file_name(const QDateTime& when);

    // The proposed file name for a capture exported as HTML at `when`:
    // velqor_debug_07MAR2025_093015.html.
    static QString export_file_name(const QDateTime& when);

    // File ▸ Export as HTML…: the selection, or the whole capture, as an HTML page in its
    // colours, in a file the user chooses (proposed in the storage folder, named like Save's).
    QAction* export_html_action = nullptr;
    void on_export_html();

    // The folder of the session logs: <storage folder>/logs.
    QString logs_path() const;

    // Right in the status bar: why the session log turned itself off (the whole text as its
    // tooltip). Hidden until then, and again once logging is turned back on.
    QLabel* log_warning_label = nullptr;

    // The folder link's rich text for `folder`.
    static QString folder_link_html(const QString& folder);

    // Where the Help menu looks for the documentation page.
    static QString documentation_path();

    // The diagnostic log, velqor_debug.log in the storage folder: while the window is up the
    // log's records go there as well as to standard error, and the messages of its warnings and
    // errors to the status bar. Help > Open Diagnostic Log opens it.
    QString diagnostic_log_path;
    QAction* diagnostic_log_action = nullptr;
    void on_open_diagnostic_log();

signals:
    // The message of a warning or error just logged, on any thread; shown in the status bar.
    void warning_logged(const QString& message);

public:
    // Handlers of user actions and of the worker's signals (plain methods, connected by pointer).
    void on_connect();
    void on_disconnect();
    void on_output_received(const QString& text);

    void on_debug_toggle();
    void on_debug_video_toggle();
    void on_debug_video_2();
    void on_printf();
    void on_check_all();

    void on_save_output();
    void on_clear_output();
    void on_open_documentation();
    // View ▸ Go to Start (Ctrl+Home): the oldest output, Follow Output off.
    QAction* go_to_start_action = nullptr;

    void on_log_sessions_toggled(bool on);
    void on_open_logs_folder();
    // View > Limit History…: asks how many lines to keep, offering the limit in force; "No
    // limit" keeps everything. The menu item is checked while a limit is on.
    void on_limit_history();

    // Lines the pane keeps, or 0 for all (the default).
    int history_limit() const { return history_limit_lines; }
    void set_history_limit(int lines);
    static constexpr int default_history_limit = 1'000'000;

protected:
    void closeEvent(QCloseEvent* event) override;
    // Tab and Shift+Tab (window_keyboard.cpp).
    bool focusNextPrevChild(bool next) override;

private:
    // The address the settings file holds: as read at start, then as last written.
    QString remembered_ip;
    int history_limit_lines = 0;

    // A debug command button: what a press sends and the label it then shows, for the checked
    // and the unchecked state. A push button is never checked and has no labels of its own.
    struct CommandButton {
        QPushButton* button;
        const char* checked_command;
        const char* unchecked_command;
        const char* checked_label;
        const char* unchecked_label;
    };

    // One tab: the controls of one device and its session.
    struct SessionPage {
        QWidget* widget = nullptr; // the tab's page
        Ui_MainWindow ui{};        // its controls (the central widget's members)
        velqor::DeviceSession* session = nullptr;
        std::array<CommandButton, 5> buttons{};
        bool focus_command_line = false; // at the next link up, after a Connect
        int flashes = 0;                 // left of the badge's flashing
        bool quiet_failure = false;      // reopened at start: a failure shows in no box
        bool remember_device = false;    // a Connect's device, known once its link comes up
        bool focus_parked = false;       // the focus waits in the pane while connecting
    };

    bool worker_running() const;
    // Whether the window may close: asks first when output of several sessions would be lost.
    bool may_quit();
    bool quit_without_asking_ = false; // "Don't ask again" was checked
    // Writes `text` to `file_path` as Save does, on a thread of its own, showing progress once
    // it takes longer than half a second; returns an empty text or why it failed.
    QString write_in_background(const QString& file_path, const QString& text);
    void press(int index);
    void set_connected_controls(SessionPage& page, bool connected);
    void connect_signals();
    // The path of a new session log of `page`'s session.
    QString session_log_file(const SessionPage& page) const;
    void log_failed(const QString& what, const QString& reason);
    // The output pane's widgets and Find, Follow Output and the zoom steps of the menus.
    void set_up_reading();

    std::array<CommandButton, 5> command_buttons; // those of the session in front

public:
    // The pane's behaviour behind output_text (of the session in front).
    velqor::OutputPane* output_pane = nullptr;

    // ---- reconnecting and time stamps ----
    // File ▸ Reconnect Automatically and View ▸ Time Stamps: checkable, remembered in the
    // settings.
    QAction* reconnect_action = nullptr;
    QAction* time_stamps_action = nullptr;
    void on_reconnect_toggled(bool on);
    // Output split into text and colours, with when each line arrived, shown by the session in
    // front as its worker's output is (on_output_received is the same for text with colour
    // sequences).
    void on_output_chunk(const velqor::OutputChunk& chunk);

    // ---- sessions (window_sessions.cpp) ----
    // The tabs; their bar is hidden while there is one.
    QTabWidget* session_tabs = nullptr;
    QAction* new_session_action = nullptr;      // File: Ctrl+T
    QAction* close_session_action = nullptr;    // File: Ctrl+W
    QAction* next_session_action = nullptr;     // View: Ctrl+Tab, Ctrl+PgDown
    QAction* previous_session_action = nullptr; // View: Ctrl+Shift+Tab, Ctrl+PgUp
    QAction* reopen_sessions_action = nullptr;  // File: Reopen Sessions at Start
    int session_count() const { return int(pages_.size()); }
    // The session of tab `index` (in tab order), or the one in front.
    velqor::DeviceSession* session(int index) const;
    velqor::DeviceSession* current_session() const;
    int current_index() const;
    // A new tab, put in front, its address field empty (or `address`); returns its index.
    int new_session(const QString& address = {});
    // Closes tab `index`, disconnecting its session; asks first while its pane holds output
    // (`ask`). The last tab stays. Returns whether it was closed.
    bool close_session(int index, bool ask = true);
    void set_current_session(int index);
    // The tab's text: the device's name or address, and the alerts not seen yet.
    static QString tab_text(const QString& label, int unseen_alerts);
    // The state as the tab's tooltip and accessible name say it.
    static QString state_text(velqor::DeviceSession::State state);
    // `label` made safe for a file name: letters, digits, '.', '-' and '_' (others become '_').
    static QString file_tag(const QString& label);
    // A name for files of the session in front when there are several ("" with one): its
    // device's name or address, made safe for a file name.
    QString session_file_tag() const;

private:
    void set_up_options();
    void set_up_export();
    void set_up_diagnostics();
    void set_up_sessions();
    void set_up_session_menus();
    // Makes a tab of `widget` (the controls of `ui`) and its session.
    SessionPage& add_page(QWidget* widget, const Ui_MainWindow& ui);
    SessionPage* page_of(const velqor::DeviceSession* session) const;
    SessionPage& current_page() const;
    void on_current_changed(int index);
    // The controls Tab stops at, in order (window_keyboard.cpp).
    QList<QWidget*> tab_stops() const;
    // An Alt-letter for every menu item that has none.
    void set_up_mnemonics();
    void focus_for_typing(SessionPage& page);
    // Points the window's Ui_MainWindow members at `ui`'s controls.
    void point_at(const Ui_MainWindow& ui);
    void update_tab(SessionPage& page);
    void on_link_changed(SessionPage& page, bool up);
    void on_connection_status(SessionPage& page, bool connected, const QString& message);
    void on_session_finished(SessionPage& page);
    void on_session_alerts(SessionPage& page, bool arrived);
    void set_command_buttons_enabled(SessionPage& page, bool enabled);
    void reopen_sessions(const velqor::WindowState& state);
    // Each session's Connect, as its tab's Connect would do it.
    void connect_page(SessionPage& page);
    std::vector<std::unique_ptr<SessionPage>> pages_;
    velqor::OutputTurns output_turns_; // the sessions share the event loop's time for output
    QTimer* flash_timer_ = nullptr;

public:
    // ---- the command line and the user's own command buttons (window_commands.cpp) ----
    velqor::CommandLine* command_line = nullptr;
    velqor::UserButtonRow* user_buttons = nullptr;
    QAction* command_line_action = nullptr;    // View: focus the command line (Ctrl+L)
    QAction* command_buttons_action = nullptr; // Edit: the command buttons' editor
    // Right in the status bar: a file of the storage folder that could not be used, and where.
    QLabel* file_warning_label = nullptr;

    // The path of the file `file_name` in the storage folder.
    QString storage_file_path(const QString& file_name) const;
    // --demo: the simulator's `address` in the tab in front, connected from the event loop; a tab
    // of its own when tabs were reopened, so that none of them loses its address.
    void open_demo_session(const QString& address);
    // Sends `lines` in order, while connected.
    void send_lines(const QStringList& lines);
    void on_edit_command_buttons();

    // ---- highlight rules and alerts (window_highlights.cpp) ----
    QAction* highlight_rules_action = nullptr; // Edit: the rules' editor
    QAction* next_alert_action = nullptr;      // View: the next alerting line (F8)
    // Right in the status bar while lines have alerted: "3 alerts — ERROR"; a click goes to
    // the next alerting line.
    QPushButton* alert_button = nullptr;
    velqor::AlertWatch* alert_watch = nullptr;
    const std::vector<velqor::HighlightRule>& highlight_rules() const { return highlight_rules_; }
    // Puts `rules` in force: the pane draws them and arriving lines are looked at with them.
    void apply_highlight_rules(std::vector<velqor::HighlightRule> rules);
    void on_edit_highlight_rules();
    void on_next_alert();

private:
    void set_up_highlights();
    void load_highlight_rules();
    std::vector<velqor::HighlightRule> highlight_rules_;
    std::shared_ptr<const velqor::HighlightMatcher> highlight_matcher_;
    // Puts the rules in force on `session`'s pane and alerts.
    void apply_highlights_to(velqor::DeviceSession& session);
    QString highlight_rules_problem_;

    // ---- triggers (window_triggers.cpp) ----
public:
    QAction* triggers_action = nullptr;       // Edit: the triggers' editor
    QAction* pause_triggers_action = nullptr; // Edit: the tab in front's triggers paused
    const std::vector<velqor::Trigger>& triggers() const { return triggers_; }
    void on_edit_triggers();

private:
    void set_up_triggers();
    // Reads the triggers' file and puts its triggers in force in every session; a problem
    // leaves none in force and is shown.
    void load_triggers();
    // A new tab's session: its triggers and what they say to the window.
    void add_triggers_to(SessionPage& page);
    std::vector<velqor::Trigger> triggers_;
    QString triggers_problem_;

    void set_up_commands();
    // Reads the command buttons' file into the row; a problem empties the row and is shown.
    void load_user_buttons();
    // Shows `problem` (which starts with `key`, a file's name) in place of the one shown for
    // `key`; an empty problem takes it away. `log`: also logged as a warning.
    void show_file_problem(const QString& key, const QString& problem, bool log = true);
    // Writes `content` as the storage folder's file `file_name`, after asking when the file
    // could not be used (`problem`); tells the user if that fails. Returns whether it wrote.
    bool save_user_file(const QString& file_name, const QString& problem,
                        const QByteArray& content);
    QString user_buttons_problem_;
    // The settings file could not be used: why, for the status bar, and whether it must stay as
    // it is (no copy of it could be kept; anything but a regular file replace_file never
    // replaces).
    QString settings_problem_;
    bool keep_settings_file_ = false;
    QStringList file_problems_; // "<file> line <n>: ..." of the files that could not be used

public:
    // ---- the window's state between runs and the storage folder (window_restore.cpp) ----
    // window_state.json in the storage folder: the size, zoom and Follow Output of the last run,
    // put back at start and written at close.
    QString window_state_file;
    // File ▸ Open Storage Folder: the storage folder in the desktop's file manager.
    QAction* open_storage_folder_action = nullptr;
    void on_open_storage_folder();
    // Help ▸ About Velqor Debug: the version, the Qt version and the storage folder.
    QAction* about_action = nullptr;
    void on_about();
    void save_window_state();

private:
    void set_up_storage_folder_link();
    void set_up_about();
    void load_window_state();
    // The file could not be used and no copy of it could be kept: it stays as it is.
    bool keep_window_state_file_ = false;
    void set_up_page_link(QLabel* label);

public:
    // ---- the known devices (window_devices.cpp) ----
    // devices.json in the storage folder: offered in the address field as the user types.
    velqor::KnownDevices known_devices;
    QAction* devices_action = nullptr; // File: the Devices dialog
    // Loads the file, attaches the offer to the address field, adds File ▸ Devices….
    void set_up_devices();
    // A connection to `address` came up after a Connect: the device moves to the front of the
    // list, and the file is written unless it could not be used.
    void record_device_use(const QString& address);
    void on_edit_devices();
    // A tab's "Name This Device…": asks for the name of the device of tab `index`.
    void on_name_device(int index);

private:
    // The device's name or address for the address `address` of a tab.
    QString device_label(const QString& address) const;
};
