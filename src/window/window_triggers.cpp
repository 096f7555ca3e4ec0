// The window's triggers: Edit ▸ Triggers… and Edit ▸ Pause Triggers (the tab in front), and
// what a session's triggers say (a trigger that paused itself, in the status bar).
#include "automation/trigger_engine.h"
#include "commands/triggers_dialog.h"
#include "window/velqor_debug_window.h"

#include <QStatusBar>

void VelqorDebugLoggingToolWindow::set_up_triggers() {
    triggers_action = new QAction(QStringLiteral("Triggers\u2026"), this);
    triggers_action->setObjectName(QStringLiteral("triggers_action"));
    pause_triggers_action = new QAction(QStringLiteral("Pause Triggers"), this);
    pause_triggers_action->setObjectName(QStringLiteral("pause_triggers_action"));
    pause_triggers_action->setCheckable(true);
    pause_triggers_action->setToolTip(QStringLiteral("No trigger of this tab answers the device"));
    edit_menu->addAction(triggers_action);
    edit_menu->addAction(pause_triggers_action);
    connect(triggers_action, &QAction::triggered, this,
            &VelqorDebugLoggingToolWindow::on_edit_triggers);
    // The user's choice only: a tab coming to front sets the check to its own state.
    connect(pause_triggers_action, &QAction::triggered, this, [this](bool on) {
        if (velqor::DeviceSession* session = current_session())
            session->triggers()->set_paused(on);
    });
    load_triggers();
}

void VelqorDebugLoggingToolWindow::load_triggers() {
    const QString file_name = QString::fromLatin1(velqor::Trigger::file_name);
    auto loaded = velqor::LoadedList<velqor::Trigger>::read(storage_file_path(file_name));
    if (loaded.items.size() > velqor::Trigger::max_count) {
        loaded.items.clear();
        loaded.problem = file_name + QStringLiteral(": ") + velqor::Trigger::too_many();
    }
    triggers_problem_ = loaded.problem;
    show_file_problem(file_name, loaded.problem);
    triggers_ = std::move(loaded.items);
    for (const auto& page : pages_)
        page->session->triggers()->set_triggers(triggers_);
}

void VelqorDebugLoggingToolWindow::add_triggers_to(SessionPage& page) {
    velqor::DeviceSession* session = page.session;
    session->triggers()->set_triggers(triggers_);
    connect(session, &velqor::DeviceSession::trigger_stopped, this,
            [this, session](const QString& message) {
                statusbar->showMessage(session == current_session()
                                           ? message
                                           : session->host() + QStringLiteral(": ") + message);
            });
}

// The file is read again first, so that a file mended by hand is what the editor shows; the
// hits are those of the tab in front.
void VelqorDebugLoggingToolWindow::on_edit_triggers() {
    load_triggers();
    std::vector<velqor::TriggersDialog::Hits> hits;
    if (const velqor::DeviceSession* session = current_session()) {
        const velqor::TriggerEngine* engine = session->triggers();
        for (int i = 0; i < int(triggers_.size()); ++i)
            hits.push_back({engine->hits(i).count, engine->hits(i).last, engine->stopped(i)});
    }
    velqor::TriggersDialog dialog(triggers_, hits, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    if (save_user_file(QString::fromLatin1(velqor::Trigger::file_name), triggers_problem_,
                       velqor::Trigger::encode(dialog.triggers())))
        load_triggers();
}
