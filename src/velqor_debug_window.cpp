/*
 * Drives the main window: it connects to a device, shows what arrives, sends preset commands and
 * saves the captured text. Connect builds a new TelnetThread whose signals bring output and status
 * back to slots here; each chunk shown is reported to the worker, which holds its next read until
 * then. The controls follow the worker's life: on_connect() switches them over and the thread's
 * finished signal switches them back. The address is stored on connect and on close, and loaded
 * again at start-up.
 */
#include "velqor_debug_window.h"

#include "core/log.h"
#include "dark_theme.h"
#include "scripts/base_utilities.h"
#include "settings.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QIcon>
#include <QMessageBox>
#include <QSaveFile>
#include <QTimer>
#include <QUrl>

namespace {

constexpr int saved_notice_ms = 3000;

} // namespace

VelqorDebugLoggingToolWindow::VelqorDebugLoggingToolWindow(QWidget* parent) : QMainWindow(parent) {
    setupUi(this);
    // This is more than a title: it is passed to obtain_storage_folder() and also names the
    // settings file, here "Velqor_Debug.json". Changing it makes the window look for a different
    // file, so an address stored earlier would not be found.
    name = QStringLiteral("Velqor Debug");
    version = QStringLiteral("v0.0.3");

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

    const QString icon_file = velqor::resource_path(QStringLiteral("icon/vq.ico"));
    // A missing icon file is not an error; the window then keeps its default icon.
    if (QFileInfo(icon_file).isFile())
        setWindowIcon(QIcon(icon_file));
    setWindowTitle(name + QLatin1Char(' ') + version);
    on_set_palette();
    telnet_thread.reset();
    load_settings();
    open_folder_label->setText(folder_link_html(storage_path));
    connect_signals();
}

VelqorDebugLoggingToolWindow::~VelqorDebugLoggingToolWindow() {
    if (telnet_thread) {
        // The worker outlives no window: cut its signals, then stop it and wait for its thread.
        QObject::disconnect(telnet_thread.get(), nullptr, this, nullptr);
        // The worker's destructor waits for its thread. After a normal close the thread has
        // already ended, because closeEvent() stops it first.
        telnet_thread.reset();
    }
}

// Must run only once per window: Qt keeps duplicate connections, so a second call would make each
// click act twice. It needs the widgets that setupUi() creates.
void VelqorDebugLoggingToolWindow::connect_signals() {
    connect(connect_button, &QPushButton::clicked, this, &VelqorDebugLoggingToolWindow::on_connect);
    connect(disconnect_button, &QPushButton::clicked, this,
            &VelqorDebugLoggingToolWindow::on_disconnect);
    connect(save_button, &QPushButton::clicked, this,
            &VelqorDebugLoggingToolWindow::on_save_output);
    connect(clear_button, &QPushButton::clicked, this,
            &VelqorDebugLoggingToolWindow::on_clear_output);
    connect(debug_toggle_button, &QPushButton::clicked, this,
            &VelqorDebugLoggingToolWindow::on_debug_toggle);
    connect(printf_button, &QPushButton::clicked, this, &VelqorDebugLoggingToolWindow::on_printf);
    connect(debug_video_toggle_button, &QPushButton::clicked, this,
            &VelqorDebugLoggingToolWindow::on_debug_video_toggle);
    connect(debug_video_2_button, &QPushButton::clicked, this,
            &VelqorDebugLoggingToolWindow::on_debug_video_2);
    connect(check_all_button, &QPushButton::clicked, this,
            &VelqorDebugLoggingToolWindow::on_check_all);
    connect(quit_action, &QAction::triggered, this, &QWidget::close);
    connect(documentation_action, &QAction::triggered, this,
            &VelqorDebugLoggingToolWindow::on_open_documentation);
}

// ---- theme and output ----------------------------------------------------------------------

void VelqorDebugLoggingToolWindow::on_set_palette() {
    const velqor::DarkPalette& palette = velqor::dark_palette();
    velqor::apply_dark_theme(*this, palette);
    default_text_color = palette.text;
    // Rebuilds the view with the new default colour. on_output_received() uses output_view without
    // a check, so this must have run before any worker starts.
    output_view.emplace(output_text, QColor(default_text_color));
}

void VelqorDebugLoggingToolWindow::on_output_received(const QString& text) {
    output_view->move_to_end();
    parse_and_insert_ansi_text(text);
    output_view->move_to_end();
    // Only chunks from the current worker are reported. One still queued from a worker that has
    // since been replaced must not lower the new worker's count. The size is that of the text as
    // received, whatever the view displays of it, because emit_output() added the same number; a
    // 500-unit chunk adds 500 and takes 500 off again.
    if (telnet_thread && sender() == telnet_thread.get())
        telnet_thread->output_shown(text.size());
}

void VelqorDebugLoggingToolWindow::parse_and_insert_ansi_text(const QString& text) {
    output_view->insert(text);
}

// ---- connection flow -----------------------------------------------------------------------

void VelqorDebugLoggingToolWindow::on_connect() {
    const QString host = ip_input->text().trimmed();
    if (host.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("Input Error"),
                             QStringLiteral("Please enter an IP address"));
        return;
    }
    // Saved before the attempt, so the address is remembered even when the connection fails.
    save_settings();
    output_text->clear();
    // Switched now rather than when the link comes up, so Connect cannot be clicked again during
    // the attempt and Disconnect is already available.
    set_connected_controls(true);

    // Replacing the pointer destroys the previous worker, if there was one. Connect is enabled
    // again only by on_thread_finished(), so by then that worker's thread has finished its work.
    telnet_thread = std::make_unique<TelnetThread>(host, device_port);
    telnet_thread->set_timeout(connect_timeout);
    connect(telnet_thread.get(), &TelnetThread::output_received, this,
            &VelqorDebugLoggingToolWindow::on_output_received);
    connect(telnet_thread.get(), &TelnetThread::connection_status, this,
            &VelqorDebugLoggingToolWindow::on_connection_status);
    connect(telnet_thread.get(), &QThread::finished, this,
            &VelqorDebugLoggingToolWindow::on_thread_finished);
    // Started last, with all three signals connected, so the first status message is not missed.
    // What the worker's thread emits is queued to this thread, so the slots can touch widgets;
    // what send_command() emits when called from here arrives directly.
    telnet_thread->start();
}

void VelqorDebugLoggingToolWindow::on_disconnect() {
    if (!worker_running())
        return;
    // Called on this thread, so "Disconnected" reaches the status bar at once. run() reports it
    // again as it ends, and that second message arrives through the event queue.
    telnet_thread->disconnect();
    // The thread's finished signal is queued as well, so the buttons change only after this
    // returns and the event loop runs again.
    telnet_thread->wait();
}

void VelqorDebugLoggingToolWindow::on_connection_status(bool connected, const QString& message) {
    statusbar->showMessage(message);
    // The flag alone does not tell a failure from a normal end, since both come with false, so the
    // wording decides: "Connection error: ..." opens a box, while "Disconnected" stays in the
    // status bar. Changing the worker's messages can therefore change what pops up here.
    if (!connected && message.contains(QLatin1String("error"), Qt::CaseInsensitive))
        QMessageBox::critical(this, QStringLiteral("Connection Failed"), message);
}

void VelqorDebugLoggingToolWindow::on_thread_finished() {
    // The one place that returns the controls to the unconnected state, whether the user stopped
    // the session, the link was lost or the connect failed.
    set_connected_controls(false);
}

void VelqorDebugLoggingToolWindow::closeEvent(QCloseEvent* event) {
    // Stores what the field holds now, even an address that was typed but never connected to.
    save_settings();
    on_disconnect();
    event->accept();
}

bool VelqorDebugLoggingToolWindow::worker_running() const {
    // True from start() until the thread ends, so it covers the connection attempt as well as the
    // time the link is up.
    return telnet_thread && telnet_thread->isRunning();
}

void VelqorDebugLoggingToolWindow::set_connected_controls(bool connected) {
    connect_button->setEnabled(!connected);
    disconnect_button->setEnabled(connected);
    ip_input->setEnabled(!connected);
    for (QPushButton* button : {debug_toggle_button, debug_video_toggle_button,
                                debug_video_2_button, printf_button, check_all_button})
        button->setEnabled(connected);
    // Both toggles go back to off for the next session. A button left checked would become
    // unchecked on its first click and send the "off" command instead of the "on" one.
    // setChecked() does not emit clicked, so the handlers do not run and nothing is sent from
    // here.
    if (!connected) {
        debug_toggle_button->setChecked(false);
        debug_toggle_button->setText(QStringLiteral("Enable Debug"));
        debug_video_toggle_button->setChecked(false);
        debug_video_toggle_button->setText(QStringLiteral("Enable Video Debug"));
    }
}

// ---- debug command buttons -----------------------------------------------------------------

void VelqorDebugLoggingToolWindow::send(const QString& command) {
    // telnet_thread is null until the first Connect, so callers must test worker_running() before
    // they come here.
    telnet_thread->send_command(command);
}

void VelqorDebugLoggingToolWindow::on_debug_toggle() {
    if (!worker_running())
        return;
    // clicked arrives after the button has changed its state, so isChecked() already gives the
    // state the user asked for. The label then names what the next click will do.
    if (debug_toggle_button->isChecked()) {
        send(QStringLiteral("debug nomal"));
        debug_toggle_button->setText(QStringLiteral("Disable Debug"));
    } else {
        send(QStringLiteral("debug null"));
        debug_toggle_button->setText(QStringLiteral("Enable Debug"));
    }
}

void VelqorDebugLoggingToolWindow::on_debug_video_toggle() {
    if (!worker_running())
        return;
    // Works like on_debug_toggle(): checked sends 1, unchecked sends 0, and the label shows the
    // opposite action.
    if (debug_video_toggle_button->isChecked()) {
        send(QStringLiteral("debug video 1"));
        debug_video_toggle_button->setText(QStringLiteral("Disable Video Debug"));
    } else {
        send(QStringLiteral("debug video 0"));
        debug_video_toggle_button->setText(QStringLiteral("Enable Video Debug"));
    }
}

void VelqorDebugLoggingToolWindow::on_debug_video_2() {
    // Sends a single command and leaves the video toggle's state and label as they are.
    if (worker_running())
        send(QStringLiteral("debug video 2"));
}

void VelqorDebugLoggingToolWindow::on_printf() {
    if (worker_running())
        send(QStringLiteral("printf"));
}

void VelqorDebugLoggingToolWindow::on_check_all() {
    if (worker_running())
        send(QStringLiteral("check all"));
}

// ---- settings ------------------------------------------------------------------------------

void VelqorDebugLoggingToolWindow::load_settings() {
    const std::optional<QString> last_ip = velqor::read_settings_file(storage_file);
    // With no usable file or an empty address, the field keeps what setupUi() put there.
    if (last_ip && !last_ip->isEmpty())
        ip_input->setText(*last_ip);
}

void VelqorDebugLoggingToolWindow::save_settings() {
    // A failure is only logged, because this runs on the way into connecting and closing, and
    // neither should stop over an unsaved address.
    try {
        velqor::write_settings_file(storage_file, ip_input->text().trimmed());
    } catch (const std::exception& e) {
        velqor::log::warning(std::string("Failed to save settings: ") + e.what());
    }
}

// ---- saving and clearing -------------------------------------------------------------------

QString VelqorDebugLoggingToolWindow::save_file_name(const QDateTime& when) {
    // Fixed month names keep the file name the same in every locale, where Qt's own could be
    // translated. The 5th of March 2024 at 14:07:09 gives "velqor_debug_05MAR2024_140709.txt".
    // `when` must be valid: month() is 0 for an invalid date, which would index before the table.
    static const char* const months[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                         "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    const QDate date = when.date();
    const QTime time = when.time();
    return QStringLiteral("velqor_debug_%1%2%3_%4%5%6.txt")
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(QLatin1StringView(months[date.month() - 1]))
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(time.hour(), 2, 10, QLatin1Char('0'))
        .arg(time.minute(), 2, 10, QLatin1Char('0'))
        .arg(time.second(), 2, 10, QLatin1Char('0'));
}

void VelqorDebugLoggingToolWindow::on_save_output() {
    // Taken before the dialog opens, so output that arrives while the user picks a name is not
    // part of this save.
    const QString text = output_text->toPlainText();
    if (text.isEmpty()) {
        QMessageBox::information(this, QStringLiteral("No Data"),
                                 QStringLiteral("No output to save"));
        return;
    }
    const QString proposed =
        QDir(storage_path).filePath(save_file_name(QDateTime::currentDateTime()));
    const QString file_path = QFileDialog::getSaveFileName(
        this, QStringLiteral("Save Output"), QDir::toNativeSeparators(proposed),
        QStringLiteral("Text Files (*.txt);;All Files (*.*)"));
    if (file_path.isEmpty())
        return;

    QString content = text;
#ifdef Q_OS_WIN
    // toPlainText() ends lines with a bare LF, while Windows text files use CR LF: "a", LF, "b"
    // grows from 3 characters to 4.
    content.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
#endif
    // Written beside the target and renamed over it, so a failed save never destroys the
    // file that was there before.
    QSaveFile file(file_path);
    // Encoded up front because write() returns a count of bytes, not characters: "é" is one
    // character but two bytes in UTF-8.
    const QByteArray bytes = content.toUtf8();
    // The order matters: each step runs only if the one before succeeded, and the target file is
    // replaced only by commit(). After a failure the QSaveFile drops its temporary file when it
    // goes out of scope.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        QMessageBox::critical(this, QStringLiteral("Save Error"),
                              QStringLiteral("Failed to save file:\n") + file.errorString());
        return;
    }
    statusbar->showMessage(QStringLiteral("Output saved to ") + file_path, saved_notice_ms);
    QMessageBox::information(this, QStringLiteral("Success"),
                             QStringLiteral("Output saved to:\n") + file_path);
}

void VelqorDebugLoggingToolWindow::on_clear_output() {
    // Empties the display only; a running worker carries on, and its next chunk starts the empty
    // pane.
    output_text->clear();
}

// ---- links ---------------------------------------------------------------------------------

QString VelqorDebugLoggingToolWindow::folder_link_html(const QString& folder) {
    // The path goes in as it is (blanks and separators unencoded). Only what would change the
    // target is encoded: "%", "#" and "?" would otherwise start an escape, a fragment or a
    // query. Then the characters that would end the attribute or start markup are escaped.
    // A path that starts with "/" already supplies the third slash of "file:///".
    QString target = folder;
    // "%" has to be replaced first. Done later, it would also hit the escapes made for the others
    // and turn "%23" into "%2523". In this order "a#1%" becomes "a%231%25".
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

void VelqorDebugLoggingToolWindow::on_open_documentation() {
    const QString doc_path = documentation_path();
    // Checked first so that a missing file gets a message with its path; openUrl() would report a
    // failure only through its return value.
    if (QFileInfo::exists(doc_path)) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(doc_path));
        return;
    }
    QMessageBox::warning(this, QStringLiteral("Documentation Not Found"),
                         QStringLiteral("Documentation file not found at:\n") + doc_path);
}
