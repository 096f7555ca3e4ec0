// The window's state between runs (window_state.json) and the ways to the storage folder.
#include "core/log.h"
#include "files/settings.h"
#include "files/text_files.h"
#include "files/window_state.h"
#include "window/velqor_debug_window.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <exception>
#include <string>

namespace {

// A label reached with Tab takes the focus but shows none and Enter does nothing until a second
// Tab has put the focus on its link: this puts it there at once. Tab and Shift+Tab from the link
// go on through the window's controls (the label's own Tab would step between its links, and
// Shift+Tab back onto the one link).
class LinkFocus : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* label = static_cast<QWidget*>(watched);
        if (event->type() == QEvent::FocusIn) {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) {
                // The label's own step to its link, as a second Tab takes it, once the focus
                // has settled.
                QTimer::singleShot(0, watched, [this, label] {
                    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
                    if (!label->hasFocus())
                        return;
                    stepping_ = true;
                    QCoreApplication::sendEvent(label, &tab);
                    stepping_ = false;
                });
            }
        } else if (event->type() == QEvent::KeyPress && !stepping_) {
            const auto* key = static_cast<QKeyEvent*>(event);
            const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
            if (tab && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
                return QCoreApplication::sendEvent(label->window(), event);
        }
        return false;
    }

private:
    bool stepping_ = false;
};

} // namespace

// The folder link takes the focus with Tab and opens with Enter, and File ▸ Open Storage Folder
// does the same from the menu.
void VelqorDebugLoggingToolWindow::set_up_page_link(QLabel* label) {
    label->setText(folder_link_html(storage_path));
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    label->setFocusPolicy(Qt::StrongFocus);
    label->installEventFilter(new LinkFocus(label));
}

void VelqorDebugLoggingToolWindow::set_up_storage_folder_link() {
    open_storage_folder_action = new QAction(QStringLiteral("Open Storage Folder"), this);
    open_storage_folder_action->setObjectName(QStringLiteral("open_storage_folder_action"));
    open_storage_folder_action->setStatusTip(
        QStringLiteral("Show the folder of the settings, saved output and logs"));
    file_menu->insertAction(open_logs_folder_action, open_storage_folder_action);
    connect(open_storage_folder_action, &QAction::triggered, this,
            &VelqorDebugLoggingToolWindow::on_open_storage_folder);
}

// Help ▸ About: the version, the Qt the program runs on and the storage folder (a link that
// opens it).
void VelqorDebugLoggingToolWindow::set_up_about() {
    about_action = new QAction(QStringLiteral("&About Velqor Debug"), this);
    about_action->setObjectName(QStringLiteral("about_action"));
    about_action->setMenuRole(QAction::AboutRole);
    help_menu->addSeparator();
    help_menu->addAction(about_action);
    connect(about_action, &QAction::triggered, this, &VelqorDebugLoggingToolWindow::on_about);
}

void VelqorDebugLoggingToolWindow::on_about() {
    QString link = folder_link_html(storage_path);
    link.replace(QStringLiteral(">Open save folder<"),
                 QLatin1Char('>') + storage_path.toHtmlEscaped() + QLatin1Char('<'));
    const QString text =
        QStringLiteral("<p><b>%1 %2</b></p><p>A console for the Telnet debug port of Velqor "
                       "video devices.</p><p>Qt %3</p><p>Storage folder:<br>%4</p>")
            .arg(name.toHtmlEscaped(), version.toHtmlEscaped(), QString::fromLatin1(qVersion()),
                 link);
    QMessageBox box(QMessageBox::Information, QStringLiteral("About ") + name, text,
                    QMessageBox::Ok, this);
    box.setTextFormat(Qt::RichText);
    box.setTextInteractionFlags(Qt::TextBrowserInteraction);
    if (!windowIcon().isNull())
        box.setIconPixmap(windowIcon().pixmap(64, 64));
    box.exec();
}

// Opens the folder with the desktop's file manager; where that fails, the status bar says where
// the folder is.
void VelqorDebugLoggingToolWindow::on_open_storage_folder() {
    if (!velqor::make_folder(storage_path) ||
        !QDesktopServices::openUrl(QUrl::fromLocalFile(storage_path)))
        statusbar->showMessage(
            QStringLiteral("No program opened the storage folder; it is %1").arg(storage_path));
}

// A file that can't be used is named in the status bar and the log; the window keeps its own
// size, zoom and Follow Output. It is written over at close only once a copy of it is kept.
void VelqorDebugLoggingToolWindow::load_window_state() {
    const QString file_name = QString::fromLatin1(velqor::window_state_file_name);
    window_state_file = storage_file_path(file_name);
    const velqor::WindowStateFile file = velqor::read_window_state_file(window_state_file);
    if (!file.problem.isEmpty()) {
        QString problem = QStringLiteral("%1 can't be used (%2)").arg(file_name, file.problem);
        if (file.keep_copy) {
            try {
                const QString copy = velqor::keep_settings_copy(window_state_file);
                problem +=
                    QStringLiteral("; a copy of it is kept as ") + QFileInfo(copy).fileName();
            } catch (const std::exception& e) {
                keep_window_state_file_ = true;
                velqor::log::warning(std::string("Window state file kept as it is: ") + e.what());
            }
        }
        if (keep_window_state_file_ || !velqor::not_a_regular_file(window_state_file).isEmpty())
            problem += QStringLiteral("; it is left as it is");
        show_file_problem(file_name, problem);
    }
    const velqor::WindowState& state = file.state;
    if (state.width > 0 && state.height > 0)
        resize(state.width, state.height);
    if (state.maximized)
        setWindowState(windowState() | Qt::WindowMaximized);
    output_pane->set_zoom_steps(state.zoom);
    follow_output_action->setChecked(state.follow_output);
    if (reopen_sessions_action->isChecked())
        reopen_sessions(state);
}

void VelqorDebugLoggingToolWindow::save_window_state() {
    if (keep_window_state_file_ || !velqor::not_a_regular_file(window_state_file).isEmpty())
        return; // named at start: left as it is
    velqor::WindowState state;
    const QSize size = isMaximized() || isFullScreen() ? normalGeometry().size() : this->size();
    if (size.width() >= velqor::WindowState::min_side &&
        size.height() >= velqor::WindowState::min_side) {
        state.width = std::min(size.width(), velqor::WindowState::max_side);
        state.height = std::min(size.height(), velqor::WindowState::max_side);
    }
    state.maximized = isMaximized();
    state.zoom = std::clamp(output_pane->zoom_steps(), -velqor::WindowState::max_zoom,
                            velqor::WindowState::max_zoom);
    state.follow_output = follow_output_action->isChecked();
    // The tabs, only while they are to come back: the file otherwise stays as it was.
    if (reopen_sessions_action->isChecked()) {
        // As many as the file may hold (the first tabs), so that the next start can read it.
        // The demo's tab is not the user's: it is left out, as the settings leave its address.
        int current = 0;
        for (const auto& page : pages_) {
            if (state.sessions.size() == std::size_t(velqor::WindowState::max_sessions))
                break;
            const QString address = page->ui.ip_input->text().trimmed();
            const bool front = page->widget == session_tabs->currentWidget();
            if (!demo_address.isEmpty() && address == demo_address) {
                if (front) // the tab before it comes to the front instead
                    current = int(state.sessions.size()) - 1;
                continue;
            }
            if (front)
                current = int(state.sessions.size());
            state.sessions.push_back(
                {address.left(velqor::WindowState::max_address), page->session->running()});
        }
        state.current_session = std::clamp(current, 0, std::max(0, int(state.sessions.size()) - 1));
    }
    const QString failure = velqor::write_window_state_file(window_state_file, state);
    if (!failure.isEmpty())
        velqor::log::warning(QStringLiteral("%1 not saved: %2")
                                 .arg(QString::fromLatin1(velqor::window_state_file_name), failure)
                                 .toStdString());
}
