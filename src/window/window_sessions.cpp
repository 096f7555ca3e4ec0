// The window's tabs: one device session each, the tab bar shown from the second one on.
#include "automation/trigger_engine.h"
#include "commands/alert_watch.h"
#include "commands/command_line.h"
#include "commands/user_button_row.h"
#include "pane/filter_bar.h"
#include "pane/find_bar.h"
#include "pane/output_pane.h"
#include "window/app_font.h"
#include "window/dark_theme.h"
#include "window/device_completer.h"
#include "window/velqor_debug_window.h"

#include <QAbstractButton>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>

namespace {

// A dot in the state's colour, for the tab.
QIcon state_icon(velqor::DeviceSession::State state) {
    using State = velqor::DeviceSession::State;
    QColor colour(QStringLiteral("#8b949e")); // off: grey
    if (state == State::connected)
        colour = QColor(QStringLiteral("#3fb950"));
    else if (state != State::off)
        colour = QColor(QStringLiteral("#d29922"));
    QPixmap dot(12, 12);
    dot.fill(Qt::transparent);
    QPainter painter(&dot);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(QRectF(1, 1, 10, 10));
    return QIcon(dot);
}

constexpr int flash_ms = 500;

} // namespace

// The first tab is the window's own controls, as MainWindow.ui lays them out.
void VelqorDebugLoggingToolWindow::set_up_sessions() {
    const Ui_MainWindow first = *this;
    QWidget* central = takeCentralWidget();
    session_tabs = new QTabWidget(this);
    session_tabs->setObjectName(QStringLiteral("session_tabs"));
    session_tabs->setAccessibleName(QStringLiteral("Sessions"));
    session_tabs->setDocumentMode(true);
    session_tabs->setTabBarAutoHide(true);
    session_tabs->setTabsClosable(true);
    setCentralWidget(session_tabs);
    add_page(central, first);
    // The fields' placeholder colours again, which moving them into the tabs set back.
    velqor::apply_placeholder_colours(*central, velqor::dark_palette());
    on_current_changed(0);
    connect(session_tabs, &QTabWidget::currentChanged, this,
            &VelqorDebugLoggingToolWindow::on_current_changed);
    connect(session_tabs, &QTabWidget::tabCloseRequested, this,
            [this](int index) { close_session(index); });
    // A tab's own menu: name its device, close it.
    QTabBar* bar = session_tabs->tabBar();
    bar->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(bar, &QWidget::customContextMenuRequested, this, [this, bar](const QPoint& at) {
        const int index = bar->tabAt(at);
        if (index < 0)
            return;
        QMenu menu(this);
        menu.setAccessibleName(QStringLiteral("Session"));
        QAction* name = menu.addAction(QStringLiteral("Name This Device\u2026"));
        name->setEnabled(!session(index)->host().isEmpty() ||
                         !page_of(session(index))->ui.ip_input->text().trimmed().isEmpty());
        QAction* close = menu.addAction(QStringLiteral("Close Session"));
        QAction* chosen = menu.exec(bar->mapToGlobal(at));
        if (chosen == name)
            on_name_device(index);
        else if (chosen == close)
            close_session(index);
    });

    flash_timer_ = new QTimer(this);
    flash_timer_->setInterval(flash_ms);
    connect(flash_timer_, &QTimer::timeout, this, [this] {
        bool more = false;
        for (const auto& page : pages_) {
            if (page->flashes > 0) {
                --page->flashes;
                update_tab(*page);
                more = more || page->flashes > 0;
            }
        }
        if (!more)
            flash_timer_->stop();
    });

    new_session_action = new QAction(QStringLiteral("New Session"), this);
    new_session_action->setObjectName(QStringLiteral("new_session_action"));
    new_session_action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    new_session_action->setStatusTip(QStringLiteral("Open a tab for another device"));
    close_session_action = new QAction(QStringLiteral("Close Session"), this);
    close_session_action->setObjectName(QStringLiteral("close_session_action"));
    close_session_action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    close_session_action->setEnabled(false);
    reopen_sessions_action = new QAction(QStringLiteral("Reopen Sessions at Start"), this);
    reopen_sessions_action->setObjectName(QStringLiteral("reopen_sessions_action"));
    reopen_sessions_action->setCheckable(true);
    reopen_sessions_action->setStatusTip(QStringLiteral(
        "At the next start, open the tabs of this run again, connected if they were"));
    next_session_action = new QAction(QStringLiteral("Next Session"), this);
    next_session_action->setObjectName(QStringLiteral("next_session_action"));
    next_session_action->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageDown)});
    previous_session_action = new QAction(QStringLiteral("Previous Session"), this);
    previous_session_action->setObjectName(QStringLiteral("previous_session_action"));
    // The menu shows the first: Ctrl+Shift+Tab as the user presses it (the system reports that
    // press as Ctrl+Shift+Backtab, the second).
    previous_session_action->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab),
                                           QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab),
                                           QKeySequence(Qt::CTRL | Qt::Key_PageUp)});
    for (QAction* action : {next_session_action, previous_session_action})
        action->setShortcutContext(Qt::WindowShortcut);

    connect(new_session_action, &QAction::triggered, this, [this] { new_session(); });
    connect(close_session_action, &QAction::triggered, this,
            [this] { close_session(current_index()); });
    auto step = [this](int by) {
        const int count = session_count();
        if (count > 1)
            set_current_session((current_index() + by + count) % count);
    };
    connect(next_session_action, &QAction::triggered, this, [step] { step(1); });
    connect(previous_session_action, &QAction::triggered, this, [step] { step(-1); });
}

// File: New Session and Close Session first; the option beside Reconnect Automatically. View: the
// steps between the tabs.
void VelqorDebugLoggingToolWindow::set_up_session_menus() {
    QAction* first = file_menu->actions().value(0);
    file_menu->insertAction(first, new_session_action);
    file_menu->insertAction(first, close_session_action);
    file_menu->insertSeparator(first);
    file_menu->insertAction(log_sessions_action, reopen_sessions_action);
    view_menu->addSeparator();
    view_menu->addAction(next_session_action);
    view_menu->addAction(previous_session_action);
}

VelqorDebugLoggingToolWindow::SessionPage&
VelqorDebugLoggingToolWindow::add_page(QWidget* widget, const Ui_MainWindow& ui) {
    auto owned = std::make_unique<SessionPage>();
    SessionPage& page = *owned;
    page.widget = widget;
    page.ui = ui;
    // "debug nomal" is the device's own spelling of the command; "normal" would not be understood.
    page.buttons = {{
        {ui.debug_toggle_button, "debug nomal", "debug null", "Disable De&bug", "Enable De&bug"},
        {ui.debug_video_toggle_button, "debug video 1", "debug video 0", "Disable V&ideo Debug",
         "Enable V&ideo Debug"},
        {ui.debug_video_2_button, nullptr, "debug video 2", nullptr, nullptr},
        {ui.printf_button, nullptr, "printf", nullptr, nullptr},
        {ui.check_all_button, nullptr, "check all", nullptr, nullptr},
    }};
    // In the tabs before the session takes its pane, whose bars and hint go in this window.
    session_tabs->addTab(widget, QString());
    pages_.push_back(std::move(owned));
    page.session = new velqor::DeviceSession(ui.output_text, QColor(default_text_color),
                                             velqor::fixed_width_font(), &output_turns_);
    velqor::DeviceSession* session = page.session;
    velqor::OutputPane* pane = session->pane();
    pane->set_stamp_colour(QColor(velqor::dark_palette().stamp));
    ui.output_groupbox->layout()->addWidget(pane->find_bar());
    ui.output_groupbox->layout()->addWidget(pane->filter_bar());
    statusbar->addPermanentWidget(pane->holding_hint());
    // What a tab opened later takes from the options and the pane in front.
    if (time_stamps_action)
        pane->set_stamps_shown(time_stamps_action->isChecked());
    pane->set_history_limit(history_limit_lines);
    apply_highlights_to(*session);
    add_triggers_to(page);
    if (output_pane)
        pane->set_zoom_steps(output_pane->zoom_steps());
    set_up_page_link(ui.open_folder_label);
    if (devices_action) // the known devices are read: they are offered here too
        new velqor::DeviceCompleter(known_devices, ui.ip_input);

    using Window = VelqorDebugLoggingToolWindow;
    const std::pair<QPushButton*, void (Window::*)()> buttons[] = {
        {ui.connect_button, &Window::on_connect},
        {ui.disconnect_button, &Window::on_disconnect},
        {ui.save_button, &Window::on_save_output},
        {ui.clear_button, &Window::on_clear_output},
        {ui.debug_toggle_button, &Window::on_debug_toggle},
        {ui.debug_video_toggle_button, &Window::on_debug_video_toggle},
        {ui.debug_video_2_button, &Window::on_debug_video_2},
        {ui.printf_button, &Window::on_printf},
        {ui.check_all_button, &Window::on_check_all},
    };
    // A tab's controls are pressed only while it is in front: the handlers act on that session.
    for (const auto& [button, handler] : buttons)
        connect(button, &QPushButton::clicked, this, handler);
    // Enter in the address field does what Connect does, while Connect can be pressed.
    connect(ui.ip_input, &QLineEdit::returnPressed, this, [this, &page] {
        if (page.ui.connect_button->isEnabled() && page.session == current_session())
            on_connect();
    });
    connect(ui.ip_input, &QLineEdit::textChanged, this, [this, &page] { update_tab(page); });

    connect(session, &velqor::DeviceSession::status_changed, this,
            [this, &page](bool connected, const QString& message) {
                on_connection_status(page, connected, message);
            });
    connect(session, &velqor::DeviceSession::link_changed, this,
            [this, &page](bool up) { on_link_changed(page, up); });
    connect(session, &velqor::DeviceSession::state_changed, this,
            [this, &page] { update_tab(page); });
    connect(session, &velqor::DeviceSession::finished, this,
            [this, &page] { on_session_finished(page); });
    connect(session, &velqor::DeviceSession::log_failed, this, &Window::log_failed);
    connect(session, &velqor::DeviceSession::alerts_changed, this,
            [this, &page](bool arrived) { on_session_alerts(page, arrived); });
    // The find's own warning of a pattern that gave up goes with the bar; the connection's state
    // comes back.
    connect(pane->find_bar(), &velqor::FindBar::closed, this,
            [this, pane](const QString& pattern, bool regular) {
                if (pane != output_pane || !regular ||
                    statusbar->currentMessage() != velqor::UserPattern::stopped_message(pattern))
                    return;
                const QString status = current_session()->status_message();
                if (status.isEmpty())
                    statusbar->clearMessage();
                else
                    statusbar->showMessage(status);
            });
    connect(pane, &velqor::OutputPane::following_changed, this, [this, pane](bool on) {
        if (pane == output_pane && follow_output_action)
            follow_output_action->setChecked(on);
    });
    update_tab(page);
    if (close_session_action)
        close_session_action->setEnabled(pages_.size() > 1);
    return page;
}

velqor::DeviceSession* VelqorDebugLoggingToolWindow::session(int index) const {
    QWidget* widget = session_tabs->widget(index);
    for (const auto& page : pages_) {
        if (page->widget == widget)
            return page->session;
    }
    return nullptr;
}

velqor::DeviceSession* VelqorDebugLoggingToolWindow::current_session() const {
    return current_page().session;
}

int VelqorDebugLoggingToolWindow::current_index() const {
    return session_tabs->currentIndex();
}

VelqorDebugLoggingToolWindow::SessionPage& VelqorDebugLoggingToolWindow::current_page() const {
    QWidget* widget = session_tabs->currentWidget();
    for (const auto& page : pages_) {
        if (page->widget == widget)
            return *page;
    }
    return *pages_.front(); // while the first tab is being added
}

VelqorDebugLoggingToolWindow::SessionPage*
VelqorDebugLoggingToolWindow::page_of(const velqor::DeviceSession* session) const {
    for (const auto& page : pages_) {
        if (page->session == session)
            return page.get();
    }
    return nullptr;
}

// The controls of MainWindow.ui once more, taken out of a window of their own.
int VelqorDebugLoggingToolWindow::new_session(const QString& address) {
    Ui_MainWindow ui;
    QMainWindow scratch;
    ui.setupUi(&scratch);
    QWidget* widget = scratch.takeCentralWidget();
    SessionPage& page = add_page(widget, ui);
    page.ui.ip_input->setText(address);
    // The fields' placeholder colours, as the theme set them on the first tab.
    velqor::apply_placeholder_colours(*widget, velqor::dark_palette());
    const int index = session_tabs->indexOf(widget);
    set_current_session(index);
    page.ui.ip_input->setFocus();
    return index;
}

void VelqorDebugLoggingToolWindow::set_current_session(int index) {
    session_tabs->setCurrentIndex(index);
}

bool VelqorDebugLoggingToolWindow::close_session(int index, bool ask) {
    QWidget* widget = session_tabs->widget(index);
    const auto found = std::find_if(pages_.begin(), pages_.end(),
                                    [widget](const auto& page) { return page->widget == widget; });
    if (pages_.size() < 2 || found == pages_.end())
        return false;
    const SessionPage& page = **found;
    if (ask && !page.session->pane()->empty()) {
        const QString text =
            QStringLiteral("Close the session of %1? Its output is gone unless you saved it.")
                .arg(session_tabs->tabText(index));
        if (QMessageBox::question(this, QStringLiteral("Close Session"), text,
                                  QMessageBox::Yes | QMessageBox::No,
                                  QMessageBox::No) != QMessageBox::Yes)
            return false;
    }
    // The command line and the user's buttons move to the tab that comes to the front.
    if (index == current_index())
        set_current_session(index > 0 ? index - 1 : 1);
    // Out of the list first: taking the tab away moves the others' indexes, which tells the
    // window of a change of the tab in front.
    const std::unique_ptr<SessionPage> closing = std::move(*found);
    pages_.erase(found);
    QObject::disconnect(closing->session, nullptr, this, nullptr);
    // Its controls live on until deleteLater: nothing of theirs reaches the window meanwhile.
    for (QObject* control : widget->findChildren<QObject*>())
        QObject::disconnect(control, nullptr, this, nullptr);
    closing->session->request_stop();
    session_tabs->removeTab(session_tabs->indexOf(widget));
    delete closing->session; // waits for its worker
    widget->hide();
    widget->deleteLater(); // a key of one of its controls may be what closes it
    close_session_action->setEnabled(pages_.size() > 1);
    // The keyboard goes on in the tab now in front.
    if (!focusWidget() || !focusWidget()->isVisible())
        (ip_input->isEnabled() ? static_cast<QWidget*>(ip_input) : output_text)->setFocus();
    return true;
}

void VelqorDebugLoggingToolWindow::point_at(const Ui_MainWindow& ui) {
    centralwidget = ui.centralwidget;
    main_layout = ui.main_layout;
    connection_groupbox = ui.connection_groupbox;
    connection_layout = ui.connection_layout;
    ip_layout = ui.ip_layout;
    ip_label = ui.ip_label;
    ip_input = ui.ip_input;
    connect_button = ui.connect_button;
    disconnect_button = ui.disconnect_button;
    debug_layout = ui.debug_layout;
    debug_toggle_button = ui.debug_toggle_button;
    debug_video_toggle_button = ui.debug_video_toggle_button;
    debug_video_2_button = ui.debug_video_2_button;
    printf_button = ui.printf_button;
    check_all_button = ui.check_all_button;
    output_groupbox = ui.output_groupbox;
    output_layout = ui.output_layout;
    output_text = ui.output_text;
    bottom_groupbox = ui.bottom_groupbox;
    button_layout = ui.button_layout;
    open_folder_label = ui.open_folder_label;
    button_spacer = ui.button_spacer;
    clear_button = ui.clear_button;
    save_button = ui.save_button;
}

// The window's controls, its pane and worker become those of the tab in front; the status bar
// shows that session's state and alerts.
void VelqorDebugLoggingToolWindow::on_current_changed(int index) {
    if (index < 0)
        return;
    SessionPage& page = current_page();
    for (const auto& other : pages_) {
        if (other.get() != &page)
            other->session->set_in_front(false);
    }
    page.session->set_in_front(true);
    point_at(page.ui);
    command_buttons = page.buttons;
    output_pane = page.session->pane();
    alert_watch = page.session->alerts();
    telnet_thread = page.session->worker();
    if (command_line) {
        page.ui.connection_layout->addWidget(user_buttons);
        page.ui.connection_layout->addWidget(command_line);
        command_line->setEnabled(page.session->link_up());
        user_buttons->setEnabled(page.session->link_up());
    }
    if (follow_output_action)
        follow_output_action->setChecked(output_pane->following());
    if (pause_triggers_action)
        pause_triggers_action->setChecked(page.session->triggers()->paused());
    if (alert_button)
        on_session_alerts(page, false);
    if (page.session->status_message().isEmpty())
        statusbar->clearMessage();
    else
        statusbar->showMessage(page.session->status_message());
    page.flashes = 0;
    update_tab(page);
    // Not Disconnect, which Qt would pick, where Space ends the connection.
    focus_for_typing(page);
}

void VelqorDebugLoggingToolWindow::update_tab(SessionPage& page) {
    const int index = session_tabs->indexOf(page.widget);
    if (index < 0)
        return;
    const velqor::DeviceSession& session = *page.session;
    QString label =
        device_label(session.running() ? session.host() : page.ui.ip_input->text().trimmed());
    if (label.isEmpty())
        label = QStringLiteral("New Session");
    const int unseen = session.unseen_alerts();
    session_tabs->setTabText(index, tab_text(label, unseen));
    session_tabs->setTabIcon(index, state_icon(session.state()));
    QString description = label + QStringLiteral(" \u2014 ") + state_text(session.state());
    // Why it is not connected, when it failed.
    if (session.state() == velqor::DeviceSession::State::off && !session.failure().isEmpty())
        description += QStringLiteral(": ") + session.failure();
    if (unseen > 0)
        description += unseen == 1 ? QStringLiteral(", 1 alert not seen")
                                   : QStringLiteral(", %1 alerts not seen").arg(unseen);
    session_tabs->setTabToolTip(index, description);
    QTabBar* bar = session_tabs->tabBar();
#if QT_CONFIG(accessibility)
    bar->setAccessibleTabName(index, description);
#endif
    bar->setTabTextColor(index,
                         page.flashes % 2 == 1 ? QColor(velqor::dark_palette().accent) : QColor());
}

QString VelqorDebugLoggingToolWindow::tab_text(const QString& label, int unseen_alerts) {
    // An ampersand would otherwise mark a shortcut.
    QString text = label;
    text.replace(QLatin1Char('&'), QLatin1String("&&"));
    if (unseen_alerts > 0)
        text += QStringLiteral(" (%1)").arg(unseen_alerts);
    return text;
}

QString VelqorDebugLoggingToolWindow::state_text(velqor::DeviceSession::State state) {
    using State = velqor::DeviceSession::State;
    switch (state) {
    case State::connecting:
        return QStringLiteral("connecting");
    case State::connected:
        return QStringLiteral("connected");
    case State::reconnecting:
        return QStringLiteral("reconnecting");
    case State::off:
        break;
    }
    return QStringLiteral("not connected");
}

QString VelqorDebugLoggingToolWindow::file_tag(const QString& label) {
    QString tag;
    for (const QChar c : label.left(48)) {
        const bool safe =
            (c.unicode() < 128 && c.isLetterOrNumber()) || c == u'.' || c == u'-' || c == u'_';
        tag += safe ? c : QLatin1Char('_');
    }
    return tag;
}

QString VelqorDebugLoggingToolWindow::session_file_tag() const {
    if (pages_.size() < 2)
        return {};
    const SessionPage& page = current_page();
    const QString address =
        page.session->running() ? page.session->host() : page.ui.ip_input->text().trimmed();
    return file_tag(device_label(address));
}

// The tabs of the last run, in their order, each connected again if it was; the first one is
// the window's own.
void VelqorDebugLoggingToolWindow::reopen_sessions(const velqor::WindowState& state) {
    for (std::size_t i = 0; i < state.sessions.size(); ++i) {
        const velqor::OpenSession& saved = state.sessions[i];
        if (i == 0)
            ip_input->setText(saved.address);
        else
            new_session(saved.address);
    }
    set_current_session(std::clamp(state.current_session, 0, session_count() - 1));
    // Once the window is up, as a Connect from the user would.
    // A device that is not there is told on its tab and in the status bar, not in a box per
    // tab at start (a Connect of the user's brings the box back).
    std::vector<velqor::DeviceSession*> to_connect;
    for (std::size_t i = 0; i < state.sessions.size() && i < pages_.size(); ++i) {
        if (state.sessions[i].connected && !state.sessions[i].address.trimmed().isEmpty()) {
            to_connect.push_back(pages_[i]->session);
            pages_[i]->quiet_failure = true;
        }
    }
    QTimer::singleShot(0, this, [this, to_connect] {
        for (velqor::DeviceSession* session : to_connect) {
            if (SessionPage* page = page_of(session); page && !session->running())
                connect_page(*page);
        }
    });
}
