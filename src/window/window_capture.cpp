// The capture's files and size: Save, Export as HTML, Clear, the session logs and the history
// limit.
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

namespace {

constexpr int saved_notice_ms = 3000;

// "velqor_debug_<rest>" as "velqor_debug_<tag>_<rest>" (unchanged for no tag).
QString tagged(const QString& file_name, const QString& tag) {
    const QString prefix = QStringLiteral("velqor_debug_");
    if (tag.isEmpty() || !file_name.startsWith(prefix))
        return file_name;
    return prefix + tag + QLatin1Char('_') + file_name.mid(prefix.size());
}

} // namespace

// ---- saving and clearing -------------------------------------------------------------------

QString VelqorDebugLoggingToolWindow::time_stamp(const QDateTime& when) {
    static const char* const months[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                         "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    const QDate date = when.date();
    const QTime time = when.time();
    return QStringLiteral("%1%2%3_%4%5%6")
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(QLatin1StringView(months[date.month() - 1]))
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(time.hour(), 2, 10, QLatin1Char('0'))
        .arg(time.minute(), 2, 10, QLatin1Char('0'))
        .arg(time.second(), 2, 10, QLatin1Char('0'));
}

QString VelqorDebugLoggingToolWindow::save_file_name(const QDateTime& when) {
    return QStringLiteral("velqor_debug_") + time_stamp(when) + QStringLiteral(".txt");
}

void VelqorDebugLoggingToolWindow::on_save_output() {
    const QPointer<velqor::DeviceSession> saving = current_session();
    const qint64 serial = saving->output_serial();
    const QString text = output_pane->take_plain_text();
    if (text.isEmpty()) {
        QMessageBox::information(this, QStringLiteral("No Data"),
                                 QStringLiteral("No output to save"));
        return;
    }
    const QString proposed =
        QDir(storage_path)
            .filePath(tagged(save_file_name(QDateTime::currentDateTime()), session_file_tag()));
    const QString file_path = QFileDialog::getSaveFileName(
        this, QStringLiteral("Save Output"), QDir::toNativeSeparators(proposed),
        QStringLiteral("Text Files (*.txt);;All Files (*.*)"));
    if (file_path.isEmpty())
        return;

    const QString failure = write_in_background(file_path, text);
    if (!failure.isEmpty()) {
        QMessageBox::critical(this, QStringLiteral("Save Error"),
                              QStringLiteral("Failed to save file:\n") + failure);
        return;
    }
    if (saving)
        saving->mark_kept(serial);
    statusbar->showMessage(QStringLiteral("Output saved to ") + file_path, saved_notice_ms);
    QMessageBox::information(this, QStringLiteral("Success"),
                             QStringLiteral("Output saved to:\n") + file_path);
}

QString VelqorDebugLoggingToolWindow::write_in_background(const QString& file_path,
                                                          const QString& text) {
    // A capture of hundreds of megabytes takes seconds to encode and write: that happens on a
    // thread of its own while this one goes on showing output, and a write that lasts over half
    // a second shows a progress dialog (without a cancel button: the file is written whole or
    // not at all). The text is the capture as it was when Save was pressed.
    std::atomic<qint64> written{0};
    std::atomic<qint64> total{0};
    QString failure;
    std::unique_ptr<QThread> writer(QThread::create([&] {
        const QByteArray bytes = velqor::platform_text(text);
        total = bytes.size();
        failure = velqor::replace_file(file_path, bytes, &written);
    }));
    // Shown by the tick below once the write has taken half a second, not by the dialog's own
    // guess from the first progress steps.
    QProgressDialog progress(QStringLiteral("Saving output…"), QString(), 0, 1000, this);
    progress.setWindowTitle(QStringLiteral("Save Output"));
    progress.setAccessibleName(QStringLiteral("Saving output"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(std::numeric_limits<int>::max());
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    QEventLoop loop;
    connect(writer.get(), &QThread::finished, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    QTimer tick;
    connect(&tick, &QTimer::timeout, &progress, [&] {
        if (clock.elapsed() < 500)
            return;
        progress.show();
        // Encoding first (shown as the first tenth), then the bytes written.
        const qint64 size = total.load();
        progress.setValue(size > 0 ? int(100 + 900 * written.load() / size) : 50);
    });
    tick.start(50);
    // The saving tab's button: another tab may come to the front, or this one close, meanwhile.
    const QPointer<QPushButton> button = save_button;
    const bool save_enabled = button->isEnabled();
    button->setEnabled(false); // one save at a time
    writer->start();
    loop.exec();
    writer->wait();
    if (button)
        button->setEnabled(save_enabled);
    return failure;
}

QString VelqorDebugLoggingToolWindow::export_file_name(const QDateTime& when) {
    return QStringLiteral("velqor_debug_") + time_stamp(when) + QStringLiteral(".html");
}

void VelqorDebugLoggingToolWindow::set_up_export() {
    export_html_action = new QAction(QStringLiteral("Export as HTML…"), this);
    export_html_action->setObjectName(QStringLiteral("export_html_action"));
    export_html_action->setStatusTip(
        QStringLiteral("Write the selection, or the whole output, as an HTML page in its colours"));
    QAction* first = file_menu->actions().value(0);
    file_menu->insertAction(first, export_html_action);
    file_menu->insertSeparator(first);
    connect(export_html_action, &QAction::triggered, this,
            &VelqorDebugLoggingToolWindow::on_export_html);
}

void VelqorDebugLoggingToolWindow::on_export_html() {
    if (output_pane->empty()) {
        QMessageBox::information(this, QStringLiteral("No Data"),
                                 QStringLiteral("No output to export"));
        return;
    }
    // With a selection: it, or the whole capture? (A selection may be left from long ago.)
    bool whole = true;
    if (output_pane->has_selection()) {
        QMessageBox ask(QMessageBox::Question, QStringLiteral("Export as HTML"),
                        QStringLiteral("Export the selected text or the whole capture?"),
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, this);
        ask.button(QMessageBox::Yes)->setText(QStringLiteral("&Selection"));
        ask.button(QMessageBox::No)->setText(QStringLiteral("&Whole Capture"));
        ask.setDefaultButton(QMessageBox::No);
        const int answer = ask.exec();
        if (answer == QMessageBox::Cancel)
            return;
        whole = answer == QMessageBox::No;
    }
    const QString proposed =
        QDir(storage_path)
            .filePath(tagged(export_file_name(QDateTime::currentDateTime()), session_file_tag()));
    const QString file_path = QFileDialog::getSaveFileName(
        this, QStringLiteral("Export as HTML"), QDir::toNativeSeparators(proposed),
        QStringLiteral("HTML Files (*.html *.htm);;All Files (*.*)"));
    if (file_path.isEmpty())
        return;
    // Written from the pane as it is once the file is chosen.
    export_html_action->setEnabled(false); // one export at a time
    const velqor::OutputPane::Export result =
        output_pane->export_html(file_path, QFileInfo(file_path).fileName(), whole);
    export_html_action->setEnabled(true);
    if (result.cancelled) {
        statusbar->showMessage(QStringLiteral("Export cancelled; no file written"),
                               saved_notice_ms);
        return;
    }
    if (!result.failure.isEmpty()) {
        QMessageBox::critical(this, QStringLiteral("Export Error"),
                              QStringLiteral("Failed to export file:\n") + result.failure);
        return;
    }
    statusbar->showMessage(QStringLiteral("Output exported to ") + file_path, saved_notice_ms);
    QMessageBox::information(this, QStringLiteral("Success"),
                             QStringLiteral("Output exported to:\n") + file_path);
}

void VelqorDebugLoggingToolWindow::on_clear_output() {
    output_pane->clear();
}

// ---- session logs --------------------------------------------------------------------------

QString VelqorDebugLoggingToolWindow::logs_path() const {
    return QDir::toNativeSeparators(QDir(storage_path).filePath(QStringLiteral("logs")));
}

// Turning logging on during a connection starts a log at once, with what the pane already
// holds; turning it off ends the current log.
void VelqorDebugLoggingToolWindow::on_log_sessions_toggled(bool on) {
    for (const auto& page : pages_) {
        velqor::DeviceSession& session = *page->session;
        if (!on)
            session.close_log();
        else if (session.running() && !session.log_open())
            session.start_log(session_log_file(*page), true);
    }
    if (on)
        log_warning_label->hide();
}

// Offers the limit in force (the default one while there is none); "No limit" keeps every line.
// Cancel changes nothing, and a limit that would drop lines from the pane asks first.
void VelqorDebugLoggingToolWindow::on_limit_history() {
    limit_history_action->setChecked(history_limit_lines > 0); // until something is chosen
    QInputDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Limit History"));
    dialog.setLabelText(
        QStringLiteral("Lines to keep in the pane (the oldest go first; a session log keeps "
                       "everything):"));
    dialog.setInputMode(QInputDialog::IntInput);
    dialog.setIntRange(0, velqor::max_history_limit);
    dialog.setIntStep(1000);
    dialog.setIntValue(history_limit_lines > 0 ? history_limit_lines : default_history_limit);
    if (auto* field = dialog.findChild<QSpinBox*>())
        field->setSpecialValueText(QStringLiteral("No limit")); // shown for 0
    if (dialog.exec() != QDialog::Accepted)
        return;
    const int lines = dialog.intValue();
    // Each pane keeps `lines` lines and the one being written; the limit is every tab's, so each
    // tab that would lose lines is named with its own count.
    QStringList drops;
    for (int index = 0; index < session_count(); ++index) {
        const SessionPage* page = page_of(session(index));
        const int dropped = page->ui.output_text->document()->blockCount() - (lines + 1);
        if (dropped <= 0)
            continue;
        const QString count = dropped == 1 ? QStringLiteral("the oldest line")
                                           : QStringLiteral("the oldest %1 lines").arg(dropped);
        drops.append(pages_.size() < 2 ? count
                                       : count + QStringLiteral(" of ") +
                                             session_tabs->tabText(index).replace(
                                                 QStringLiteral("&&"), QStringLiteral("&")));
    }
    if (lines > 0 && !drops.isEmpty()) {
        const QString text =
            QStringLiteral("Keeping the newest %1 lines drops %2%3. Drop them?")
                .arg(lines)
                .arg(drops.join(QStringLiteral(", ")),
                     pages_.size() < 2 ? QStringLiteral(" from the pane") : QString());
        if (QMessageBox::question(this, QStringLiteral("Limit History"), text,
                                  QMessageBox::Yes | QMessageBox::No,
                                  QMessageBox::No) != QMessageBox::Yes)
            return;
    }
    set_history_limit(lines);
}

void VelqorDebugLoggingToolWindow::set_history_limit(int lines) {
    history_limit_lines = std::max(0, lines);
    limit_history_action->setChecked(history_limit_lines > 0);
    for (const auto& page : pages_)
        page->session->pane()->set_history_limit(history_limit_lines);
}

// velqor_debug_<stamp>.log; with several sessions, each log's name carries its device's name or
// address, so two sessions started in one second never write into one file.
QString VelqorDebugLoggingToolWindow::session_log_file(const SessionPage& page) const {
    const QString file_name = QStringLiteral("velqor_debug_") +
                              time_stamp(QDateTime::currentDateTime()) + QStringLiteral(".log");
    if (pages_.size() < 2)
        return QDir(logs_path()).filePath(file_name);
    // Two tabs of one device started in one second: the second log is "…_2".
    const QString tag = file_tag(device_label(page.ui.ip_input->text().trimmed()));
    QString path = QDir(logs_path()).filePath(tagged(file_name, tag));
    for (int n = 2;; ++n) {
        const bool taken = std::any_of(pages_.begin(), pages_.end(), [&](const auto& other) {
            return other.get() != &page && other->session->log_open() &&
                   QFileInfo(other->session->log_path()) == QFileInfo(path);
        });
        if (!taken)
            return path;
        path = QDir(logs_path()).filePath(tagged(file_name, tag + QStringLiteral("_%1").arg(n)));
    }
}

// One warning, which stays in the status bar beside the connection's messages, and the option
// turns itself off; the pane and the connection go on.
void VelqorDebugLoggingToolWindow::log_failed(const QString& what, const QString& reason) {
    const QString message = QStringLiteral("Session log %1: %2").arg(what, reason);
    velqor::log::warning(message.toStdString());
    log_sessions_action->setChecked(false);
    // Shortened in the middle (its start and the system's reason stay) so the connection's
    // messages keep their room; the whole text is the tooltip.
    constexpr int warning_width = 400;
    log_warning_label->setText(
        log_warning_label->fontMetrics().elidedText(message, Qt::ElideMiddle, warning_width));
    log_warning_label->setToolTip(message);
    log_warning_label->show();
}

void VelqorDebugLoggingToolWindow::on_open_logs_folder() {
    const QString folder = logs_path();
    if (!velqor::make_folder(folder)) {
        QMessageBox::warning(this, QStringLiteral("Logs Folder"),
                             QStringLiteral("Cannot create the logs folder:\n") + folder);
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}
