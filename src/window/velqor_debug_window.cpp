#include "window/velqor_debug_window.h"

#include "commands/command_line.h"
#include "commands/user_button_row.h"
#include "core/address_check.h"
#include "core/log.h"
#include "files/settings.h"
#include "files/text_files.h"
#include "pane/filter_bar.h"
#include "pane/find_bar.h"
#include "scripts/base_utilities.h"
#include "window/dark_theme.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QIcon>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QSpinBox>
#include <QTextBlock>
#include <QTextDocument>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <utility>

VelqorDebugLoggingToolWindow::VelqorDebugLoggingToolWindow(QWidget* parent) : QMainWindow(parent) {
    setupUi(this);
    name = QStringLiteral("Velqor Debug");
    // The build's project version (CMakeLists.txt).
    version = QStringLiteral("v" VELQOR_VERSION);

    const velqor::StorageFolder folder = velqor::obtain_storage_folder(name);
    storage_path = folder.path;
    if (!folder.failure.isEmpty()) {
        // Told once, after the window is up, so start-up itself never waits on the user.
        QTimer::singleShot(0, this, [this, text = folder.failure] {
            QMessageBox::warning(this, QStringLiteral("Storage Folder"), text);
        });
    }
    storage_file = QDir(storage_path).filePath(velqor::settings_file_name(name));
    storage_file = QDir::toNativeSeparators(storage_file);
    set_up_diagnostics();

    const QString icon_file = velqor::resource_path(QStringLiteral("icon/vq.ico"));
    if (QFileInfo(icon_file).isFile())
        setWindowIcon(QIcon(icon_file));
    setWindowTitle(name + QLatin1Char(' ') + version);
    on_set_palette();
    set_up_sessions();
    set_up_options();
    set_up_export();
    load_settings();
    log_warning_label = new QLabel(statusbar);
    log_warning_label->setAccessibleName(QStringLiteral("Session log warning"));
    log_warning_label->hide();
    statusbar->addPermanentWidget(log_warning_label);
    connect_signals();
    set_up_reading();
    set_up_commands();
    set_up_highlights();
    set_up_triggers();
    set_up_storage_folder_link();
    set_up_devices();
    set_up_session_menus();
    set_up_about();
    set_up_mnemonics();
    load_window_state();
}

VelqorDebugLoggingToolWindow::~VelqorDebugLoggingToolWindow() {
    velqor::log::detach(this);
    // No session outlives the window: each one's signals are cut, then all are asked to stop
    // before each is waited for.
    for (const auto& page : pages_)
        QObject::disconnect(page->session, nullptr, this, nullptr);
    for (const auto& page : pages_)
        page->session->request_stop();
    for (const auto& page : pages_)
        delete page->session;
}

void VelqorDebugLoggingToolWindow::connect_signals() {
    connect(log_sessions_action, &QAction::toggled, this,
            &VelqorDebugLoggingToolWindow::on_log_sessions_toggled);
    connect(open_logs_folder_action, &QAction::triggered, this,
            &VelqorDebugLoggingToolWindow::on_open_logs_folder);
    // A notice shown for a while ("Output saved to …") or a menu's tip gives the status bar back
    // to the connection's state while a connection runs, rather than leave it empty.
    connect(statusbar, &QStatusBar::messageChanged, this, [this](const QString& message) {
        const velqor::DeviceSession* session = current_session();
        if (message.isEmpty() && worker_running() && !session->status_message().isEmpty())
            statusbar->showMessage(session->status_message());
    });
    connect(quit_action, &QAction::triggered, this, &QWidget::close);
    connect(documentation_action, &QAction::triggered, this,
            &VelqorDebugLoggingToolWindow::on_open_documentation);
}

void VelqorDebugLoggingToolWindow::set_up_reading() {
    // The menus act on the pane in front (each pane's own Follow Output is shown as it comes
    // to the front).
    connect(find_action, &QAction::triggered, this, [this] { output_pane->find(); });
    connect(filter_action, &QAction::triggered, this, [this] { output_pane->filter(); });
    connect(limit_history_action, &QAction::triggered, this,
            &VelqorDebugLoggingToolWindow::on_limit_history);
    connect(follow_output_action, &QAction::toggled, this,
            [this](bool on) { output_pane->set_following(on); });
    connect(go_to_end_action, &QAction::triggered, this, [this] { output_pane->go_to_end(); });
    go_to_start_action = new QAction(QStringLiteral("Go to Start"), this);
    go_to_start_action->setObjectName(QStringLiteral("go_to_start_action"));
    go_to_start_action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Home));
    go_to_start_action->setStatusTip(
        QStringLiteral("Show the oldest output; new output waits below until Go to End"));
    view_menu->insertAction(go_to_end_action, go_to_start_action);
    connect(go_to_start_action, &QAction::triggered, this, [this] { output_pane->go_to_start(); });
    connect(zoom_in_action, &QAction::triggered, this, [this] { output_pane->zoom_in(); });
    connect(zoom_out_action, &QAction::triggered, this, [this] { output_pane->zoom_out(); });
    connect(actual_size_action, &QAction::triggered, this, [this] { output_pane->actual_size(); });
}

// ---- theme and output ----------------------------------------------------------------------

void VelqorDebugLoggingToolWindow::on_set_palette() {
    const velqor::DarkPalette& palette = velqor::dark_palette();
    velqor::apply_dark_theme(*this, palette);
    default_text_color = palette.text;
}

void VelqorDebugLoggingToolWindow::on_output_received(const QString& text) {
    current_session()->show(velqor::styled_chunk(text));
}

void VelqorDebugLoggingToolWindow::on_output_chunk(const velqor::OutputChunk& chunk) {
    current_session()->show(chunk);
}

void VelqorDebugLoggingToolWindow::parse_and_insert_ansi_text(const QString& text) {
    output_pane->insert(text);
}

// ---- connection flow -----------------------------------------------------------------------

void VelqorDebugLoggingToolWindow::on_connect() {
    if (worker_running()) // already connected, or connecting (a reopened tab, say)
        return;
    const QString host = ip_input->text().trimmed();
    if (host.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("Input Error"),
                             QStringLiteral("Please enter an IP address"));
        return;
    }
    const std::string problem = velqor::address_problem(host.toStdString(), device_port);
    if (!problem.empty()) {
        QMessageBox::warning(this, QStringLiteral("Input Error"), QString::fromStdString(problem));
        ip_input->setFocus();
        return;
    }
    save_settings();
    SessionPage& page = current_page();
    page.quiet_failure = false;
    page.remember_device = true; // once a connection to it comes up
    connect_page(page);
}

void VelqorDebugLoggingToolWindow::connect_page(SessionPage& page) {
    set_connected_controls(page, true);
    velqor::DeviceSession::Options options;
    options.port = device_port;
    options.timeout = connect_timeout;
    options.steady_connection = steady_connection;
    options.reconnect = reconnect_action->isChecked();
    page.session->connect_to(page.ui.ip_input->text().trimmed(), options,
                             log_sessions_action->isChecked() ? session_log_file(page) : QString());
    if (page.session == current_session())
        telnet_thread = page.session->worker();
    update_tab(page);
}

void VelqorDebugLoggingToolWindow::open_demo_session(const QString& address) {
    const bool reopened = std::any_of(pages_.begin(), pages_.end(), [](const auto& page) {
        return !page->ui.ip_input->text().trimmed().isEmpty();
    });
    if (reopen_sessions_action->isChecked() && reopened)
        new_session();
    demo_address = address;
    ip_input->setText(address);
    QTimer::singleShot(0, this, &VelqorDebugLoggingToolWindow::on_connect);
}

void VelqorDebugLoggingToolWindow::on_disconnect() {
    if (!worker_running())
        return;
    current_session()->request_stop();
    current_session()->wait();
}

void VelqorDebugLoggingToolWindow::on_connection_status(SessionPage& page, bool connected,
                                                        const QString& message) {
    if (page.session == current_session())
        statusbar->showMessage(message);
    update_tab(page);
    // While reconnecting, the status bar alone tells what failed.
    if (!connected && !page.quiet_failure &&
        message.contains(QLatin1String("error"), Qt::CaseInsensitive) &&
        !message.startsWith(QLatin1String("Reconnecting to "))) {
        // With several tabs the box says which device it is about.
        const QString device = pages_.size() > 1
                                   ? device_label(page.session->host()) + QStringLiteral(": ")
                                   : QString();
        QMessageBox::critical(this, QStringLiteral("Connection Failed"), device + message);
    }
}

void VelqorDebugLoggingToolWindow::on_session_finished(SessionPage& page) {
    set_connected_controls(page, false);
    update_tab(page);
}

// Every session is asked to stop before any is waited for, so each ends within its own stop
// time, not after the others'; the settings are written once.
void VelqorDebugLoggingToolWindow::closeEvent(QCloseEvent* event) {
    if (!may_quit()) {
        event->ignore();
        return;
    }
    save_settings();
    save_window_state();
    for (const auto& page : pages_)
        page->session->request_stop();
    for (const auto& page : pages_)
        page->session->wait();
    event->accept();
}

// With several sessions, output that no Save or session log kept is asked about once, naming
// how many sessions hold it (one session closes as it always did). No is the default answer.
bool VelqorDebugLoggingToolWindow::may_quit() {
    if (pages_.size() < 2 || quit_without_asking_)
        return true;
    const auto unkept = std::count_if(pages_.begin(), pages_.end(), [](const auto& page) {
        return page->session->has_unkept_output();
    });
    if (unkept == 0)
        return true;
    const QString text =
        unkept == 1
            ? QStringLiteral("1 session holds output that is not saved or logged. Quit and lose "
                             "it?")
            : QStringLiteral("%1 sessions hold output that is not saved or logged. Quit and lose "
                             "it?")
                  .arg(unkept);
    QMessageBox box(QMessageBox::Question, QStringLiteral("Quit"), text,
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setDefaultButton(QMessageBox::No);
    auto* dont_ask = new QCheckBox(QStringLiteral("&Don't ask again"), &box);
    dont_ask->setAccessibleName(QStringLiteral("Don't ask again"));
    box.setCheckBox(dont_ask);
    if (box.exec() != QMessageBox::Yes)
        return false;
    quit_without_asking_ = dont_ask->isChecked();
    return true;
}

bool VelqorDebugLoggingToolWindow::worker_running() const {
    return current_session()->running();
}

void VelqorDebugLoggingToolWindow::set_connected_controls(SessionPage& page, bool connected) {
    // The keyboard stays in the tab: from a control about to be disabled (Disconnect, a command)
    // it goes to the address field, not on to the pane.
    // While connecting, it waits in the pane (Qt would pick Disconnect, which Space presses).
    QWidget* focus = page.widget->window()->focusWidget();
    const bool in_front = page.session == current_session();
    const bool focus_lost =
        !connected && (!focus ||
                       (page.ui.connection_groupbox->isAncestorOf(focus) &&
                        focus != page.ui.ip_input && focus != page.ui.connect_button) ||
                       (page.focus_parked && focus == page.ui.output_text));
    page.focus_parked = false;
    if (connected && in_front && (focus == page.ui.ip_input || focus == page.ui.connect_button)) {
        page.ui.output_text->setFocus(Qt::OtherFocusReason);
        page.focus_parked = true;
    }
    page.ui.connect_button->setEnabled(!connected);
    page.ui.disconnect_button->setEnabled(connected);
    page.ui.ip_input->setEnabled(!connected);
    // The commands wait for the connection to be up (on_link_changed).
    set_command_buttons_enabled(page, false);
    for (const CommandButton& row : page.buttons) {
        if (!connected && row.button->isCheckable()) {
            row.button->setChecked(false);
            row.button->setText(QLatin1String(row.unchecked_label));
        }
    }
    page.focus_command_line = connected;
    if (!connected)
        page.remember_device = false;
    if (focus_lost && in_front)
        page.ui.ip_input->setFocus();
}

// ---- debug command buttons -----------------------------------------------------------------

// The click has already flipped a toggle's checked state. Its label follows only once the
// command was written; otherwise (the connection just went, or the device stopped reading) the
// toggle goes back to what it showed, so it never claims a switch the device was not sent.
// A toggle that is on is also kept by the session, which sends its command again after a
// reconnect.
void VelqorDebugLoggingToolWindow::press(int index) {
    const CommandButton& row = command_buttons[std::size_t(index)];
    const bool checked = row.button->isChecked();
    const QString command = QLatin1String(checked ? row.checked_command : row.unchecked_command);
    const bool sent = current_session()->send(command);
    if (!row.button->isCheckable())
        return;
    if (!sent) {
        row.button->setChecked(!checked); // runs no handler: only clicked is connected
        return;
    }
    row.button->setText(QLatin1String(checked ? row.checked_label : row.unchecked_label));
    current_session()->keep_switch(index, checked ? command : QString());
}

void VelqorDebugLoggingToolWindow::on_debug_toggle() {
    press(0);
}

void VelqorDebugLoggingToolWindow::on_debug_video_toggle() {
    press(1);
}

void VelqorDebugLoggingToolWindow::on_debug_video_2() {
    press(2);
}

void VelqorDebugLoggingToolWindow::on_printf() {
    press(3);
}

void VelqorDebugLoggingToolWindow::on_check_all() {
    press(4);
}

// ---- settings ------------------------------------------------------------------------------

void VelqorDebugLoggingToolWindow::load_settings() {
    const velqor::SettingsFile file = velqor::read_settings_file(storage_file);
    if (!file.exists)
        return;
    if (!file.problem.isEmpty()) {
        // Written over at the next Connect or close: the user's file is kept aside first, and a
        // file that can't be kept stays as it is.
        const QString file_name = QFileInfo(storage_file).fileName();
        settings_problem_ = QStringLiteral("%1 can't be used (%2)").arg(file_name, file.problem);
        // Anything but a regular file is never written over (see replace_file).
        const bool regular = velqor::not_a_regular_file(storage_file).isEmpty();
        if (file.keep_copy) {
            try {
                const QString copy = velqor::keep_settings_copy(storage_file);
                settings_problem_ +=
                    QStringLiteral("; a copy of it is kept as ") + QFileInfo(copy).fileName();
                velqor::log::info("Kept a copy of the unusable settings file as " +
                                  copy.toStdString());
            } catch (const std::exception& e) {
                keep_settings_file_ = true;
                velqor::log::warning(std::string("Settings file kept as it is: ") + e.what());
            }
        }
        if (keep_settings_file_ || !regular)
            settings_problem_ += QStringLiteral("; it is left as it is");
    }
    const velqor::LoadedSettings& settings = file.settings;
    remembered_ip = settings.last_ip;
    if (!settings.last_ip.isEmpty())
        ip_input->setText(settings.last_ip);
    log_sessions_action->setChecked(settings.log_sessions);
    reconnect_action->setChecked(settings.reconnect);
    time_stamps_action->setChecked(settings.time_stamps);
    reopen_sessions_action->setChecked(settings.reopen_sessions);
    set_history_limit(settings.history_limit);
    quit_without_asking_ = settings.quit_without_asking;
}

void VelqorDebugLoggingToolWindow::save_settings() {
    QString address = ip_input->text().trimmed();
    if (!demo_address.isEmpty() && address == demo_address)
        address = remembered_ip;
    const QString not_saved = QFileInfo(storage_file).fileName() + QStringLiteral(" not saved");
    try {
        if (keep_settings_file_)
            throw std::runtime_error(QStringLiteral("%1 can't be used and is left as it is")
                                         .arg(QDir::toNativeSeparators(storage_file))
                                         .toStdString());
        velqor::LoadedSettings settings;
        settings.last_ip = address;
        settings.log_sessions = log_sessions_action->isChecked();
        settings.reconnect = reconnect_action->isChecked();
        settings.time_stamps = time_stamps_action->isChecked();
        settings.history_limit = history_limit_lines;
        settings.reopen_sessions = reopen_sessions_action->isChecked();
        settings.quit_without_asking = quit_without_asking_;
        velqor::write_settings_file(storage_file, settings);
        remembered_ip = address;
        show_file_problem(not_saved, QString(), false);
    } catch (const std::exception& e) {
        velqor::log::warning(std::string("Failed to save settings: ") + e.what());
        show_file_problem(
            not_saved, not_saved + QStringLiteral(": ") + QString::fromStdString(e.what()), false);
    }
}

// ---- reconnecting and time stamps ----------------------------------------------------------

void VelqorDebugLoggingToolWindow::set_up_options() {
    reconnect_action = new QAction(QStringLiteral("Reconnect Automatically"), this);
    reconnect_action->setObjectName(QStringLiteral("reconnect_action"));
    reconnect_action->setCheckable(true);
    file_menu->insertAction(log_sessions_action, reconnect_action);
    connect(reconnect_action, &QAction::toggled, this,
            &VelqorDebugLoggingToolWindow::on_reconnect_toggled);
    // Shows the stamps of every line, also of those that arrived before.
    time_stamps_action = new QAction(QStringLiteral("Time Stamps"), this);
    time_stamps_action->setObjectName(QStringLiteral("time_stamps_action"));
    time_stamps_action->setCheckable(true);
    view_menu->insertAction(follow_output_action, time_stamps_action);
    connect(time_stamps_action, &QAction::toggled, this, [this](bool on) {
        for (const auto& page : pages_)
            page->session->pane()->set_stamps_shown(on);
    });
}

// Takes effect at once: turned off while a reconnect waits, it ends the session.
void VelqorDebugLoggingToolWindow::on_reconnect_toggled(bool on) {
    for (const auto& page : pages_)
        page->session->set_reconnect(on);
}

// The command buttons, the user's buttons and the command line act only while the connection
// is up: not while it is being opened, nor while a reconnect waits.
void VelqorDebugLoggingToolWindow::on_link_changed(SessionPage& page, bool up) {
    // A device is remembered once a connection to it came up, not for a Connect that failed.
    if (up && std::exchange(page.remember_device, false))
        record_device_use(page.session->host());
    set_command_buttons_enabled(page, up);
    update_tab(page);
    // The command line takes the focus when the first connection of a Connect comes up.
    if (up && std::exchange(page.focus_command_line, false) && page.session == current_session())
        command_line->focus();
}

// The command line and the user's buttons are those of the session in front.
void VelqorDebugLoggingToolWindow::set_command_buttons_enabled(SessionPage& page, bool enabled) {
    for (const CommandButton& row : page.buttons)
        row.button->setEnabled(enabled);
    if (page.session == current_session() && command_line) {
        command_line->setEnabled(enabled);
        user_buttons->setEnabled(enabled);
    }
}

// ---- links ---------------------------------------------------------------------------------

QString VelqorDebugLoggingToolWindow::folder_link_html(const QString& folder) {
    // The path goes in as it is (blanks and separators unencoded). Only what would change the
    // target is encoded: "%", "#" and "?" would otherwise start an escape, a fragment or a
    // query. Then the characters that would end the attribute or start markup are escaped.
    // A path that starts with "/" already supplies the third slash of "file:///".
    QString target = folder;
    target.replace(QLatin1Char('%'), QLatin1String("%25"))
        .replace(QLatin1Char('#'), QLatin1String("%23"))
        .replace(QLatin1Char('?'), QLatin1String("%3F"));
    const QString prefix = folder.startsWith(QLatin1Char('/')) ? QStringLiteral("file://")
                                                               : QStringLiteral("file:///");
    return QStringLiteral("<a href=\"") + (prefix + target).toHtmlEscaped() +
           QStringLiteral("\">Open save folder</a>");
}

QString VelqorDebugLoggingToolWindow::documentation_path() {
    return QDir::toNativeSeparators(
        QDir(velqor::program_dir())
            .filePath(QStringLiteral("documentation/velqor_debug_documentation.html")));
}

// ---- diagnostics ---------------------------------------------------------------------------

void VelqorDebugLoggingToolWindow::set_up_diagnostics() {
    diagnostic_log_path = QDir::toNativeSeparators(
        QDir(storage_path).filePath(QString::fromUtf8(velqor::log::file_name)));
#ifdef Q_OS_WIN
    const std::filesystem::path file(diagnostic_log_path.toStdWString());
#else
    const std::filesystem::path file(QFile::encodeName(diagnostic_log_path).toStdString());
#endif
    // Records also come from the connection thread: their messages reach the status bar as
    // queued calls, on the GUI thread, after any status of the connection emitted before them.
    // The session log's failure has a place of its own beside them (log_warning_label): it
    // doesn't take the connection's message, however late its record comes.
    connect(
        this, &VelqorDebugLoggingToolWindow::warning_logged, this,
        [this](const QString& message) {
            if (!log_warning_label || log_warning_label->isHidden() ||
                message != log_warning_label->toolTip())
                statusbar->showMessage(message);
        },
        Qt::QueuedConnection);
    velqor::log::attach(this, file, [this](const std::string& message) {
        emit warning_logged(QString::fromStdString(message));
    });
    diagnostic_log_action = new QAction(QStringLiteral("Open Diagnostic Log"), this);
    diagnostic_log_action->setObjectName(QStringLiteral("diagnostic_log_action"));
    help_menu->addAction(diagnostic_log_action);
    connect(diagnostic_log_action, &QAction::triggered, this,
            &VelqorDebugLoggingToolWindow::on_open_diagnostic_log);
}

// Opens the log with the desktop's program for it; where there is none (or nothing was logged
// yet), the status bar says where the file is.
void VelqorDebugLoggingToolWindow::on_open_diagnostic_log() {
    if (!QFileInfo(diagnostic_log_path).isFile()) {
        statusbar->showMessage(QStringLiteral("Nothing logged yet; the diagnostic log will be %1")
                                   .arg(diagnostic_log_path));
        return;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(diagnostic_log_path)))
        statusbar->showMessage(QStringLiteral("No program opened the diagnostic log; it is %1")
                                   .arg(diagnostic_log_path));
}

void VelqorDebugLoggingToolWindow::on_open_documentation() {
    const QString doc_path = documentation_path();
    if (QFileInfo::exists(doc_path)) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(doc_path));
        return;
    }
    QMessageBox::warning(this, QStringLiteral("Documentation Not Found"),
                         QStringLiteral("Documentation file not found at:\n") + doc_path);
}
