// The window's highlight rules and the alerts of arriving lines.
#include "commands/alert_watch.h"
#include "commands/highlight_rules_dialog.h"
#include "pane/capture_layout.h"
#include "window/velqor_debug_window.h"

#include <QApplication>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>

void VelqorDebugLoggingToolWindow::set_up_highlights() {
    alert_button = new QPushButton(statusbar);
    alert_button->setFlat(true);
    alert_button->setAccessibleName(QStringLiteral("Alerts"));
    alert_button->setToolTip(QStringLiteral("Go to the next alerting line (F8)"));
    alert_button->hide();
    statusbar->addPermanentWidget(alert_button);

    highlight_rules_action = new QAction(QStringLiteral("Highlight Rules\u2026"), this);
    highlight_rules_action->setObjectName(QStringLiteral("highlight_rules_action"));
    edit_menu->addAction(highlight_rules_action);
    next_alert_action = new QAction(QStringLiteral("Next Alert"), this);
    next_alert_action->setObjectName(QStringLiteral("next_alert_action"));
    next_alert_action->setShortcut(QKeySequence(Qt::Key_F8));
    view_menu->addAction(next_alert_action);

    connect(highlight_rules_action, &QAction::triggered, this,
            &VelqorDebugLoggingToolWindow::on_edit_highlight_rules);
    connect(next_alert_action, &QAction::triggered, this,
            &VelqorDebugLoggingToolWindow::on_next_alert);
    connect(alert_button, &QPushButton::clicked, this,
            &VelqorDebugLoggingToolWindow::on_next_alert);
    load_highlight_rules();
}

void VelqorDebugLoggingToolWindow::load_highlight_rules() {
    const QString file_name = QString::fromLatin1(velqor::HighlightRule::file_name);
    auto loaded = velqor::LoadedList<velqor::HighlightRule>::read(storage_file_path(file_name));
    highlight_rules_problem_ = loaded.problem;
    show_file_problem(file_name, loaded.problem);
    apply_highlight_rules(std::move(loaded.items));
}

void VelqorDebugLoggingToolWindow::apply_highlight_rules(std::vector<velqor::HighlightRule> rules) {
    highlight_rules_ = std::move(rules);
    // Shared by the panes' drawing and the alerts, each keeping what it was given.
    highlight_matcher_ = std::make_shared<const velqor::HighlightMatcher>(highlight_rules_);
    for (const auto& page : pages_)
        apply_highlights_to(*page->session);
}

void VelqorDebugLoggingToolWindow::apply_highlights_to(velqor::DeviceSession& session) {
    if (!highlight_matcher_)
        return;
    session.alerts()->set_rules(highlight_matcher_, highlight_rules_);
    if (highlight_matcher_->empty()) {
        session.pane()->set_line_marks({});
    } else {
        session.pane()->set_line_marks(
            [matcher = highlight_matcher_](QStringView line,
                                           QList<QTextLayout::FormatRange>& ranges) {
                matcher->decorate(line, ranges);
            });
    }
}

// The file is read again first, so that a file mended by hand is what the editor shows.
void VelqorDebugLoggingToolWindow::on_edit_highlight_rules() {
    load_highlight_rules();
    velqor::HighlightRulesDialog dialog(highlight_rules_, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    if (save_user_file(QString::fromLatin1(velqor::HighlightRule::file_name),
                       highlight_rules_problem_, velqor::HighlightRule::encode(dialog.rules())))
        load_highlight_rules();
}

// The status bar counts the alerts of the session in front; a session behind it counts on its
// tab the ones not seen yet, and its tab flashes. Either way the taskbar entry flashes while the
// window is not active.
void VelqorDebugLoggingToolWindow::on_session_alerts(SessionPage& page, bool arrived) {
    if (page.session == current_session()) {
        const int count = alert_watch->count();
        alert_button->setText(
            QStringLiteral("%1 %2 \u2014 %3")
                .arg(count)
                .arg(count == 1 ? QStringLiteral("alert") : QStringLiteral("alerts"))
                .arg(alert_watch->last_pattern()));
        alert_button->setVisible(count > 0);
    } else {
        update_tab(page);
        if (arrived) {
            page.flashes = 6;
            flash_timer_->start();
        }
    }
    if (arrived && (!isActiveWindow() || page.session != current_session()))
        QApplication::alert(this);
}

// From the paragraph of the pane's cursor on, wrapping around, past the lines the filter
// hides; the view then holds there.
void VelqorDebugLoggingToolWindow::on_next_alert() {
    const int line =
        alert_watch->next_line(output_text->textCursor().blockNumber(),
                               [this](int number) { return output_pane->line_hidden(number); });
    if (line < 0)
        return;
    const QTextBlock block = output_text->document()->findBlockByNumber(line);
    if (!block.isValid())
        return;
    output_pane->set_following(false);
    // The whole line, to the end of its last row.
    const QTextBlock after = velqor::CaptureLayout::line_end(block);
    const QTextBlock last_row = after.isValid() ? after.previous() : block.document()->lastBlock();
    QTextCursor cursor(block);
    cursor.setPosition(last_row.position() + last_row.length() - 1, QTextCursor::KeepAnchor);
    output_text->setTextCursor(cursor);
    output_text->ensureCursorVisible();
}
