/*
 * Keeps the follow action, the status bar hint and the view's jumps to the end in step. The
 * action's checked state is the only record of whether the pane follows, so changes go through it
 * and arrive in on_toggled().
 */
#include "pane/follow_output.h"

#include "pane/output_view.h"

#include <QAction>
#include <QLabel>
#include <QStatusBar>

namespace velqor {

FollowOutput::FollowOutput(QAction* follow, QAction* go_to_end, QStatusBar* status_bar,
                           OutputView& view, QObject* parent)
    : QObject(parent), follow_(follow),
      hint_(new QLabel(QStringLiteral("Holding — new output below"))), view_(view) {
    hint_->setAccessibleName(QStringLiteral("Holding"));
    hint_->hide();
    status_bar->addPermanentWidget(hint_);
    connect(follow_, &QAction::toggled, this, &FollowOutput::on_toggled);
    connect(go_to_end, &QAction::triggered, this, [this] {
        // Checking an action that is already checked emits no toggled(), so the view is moved
        // directly then.
        if (following())
            view_.move_to_end();
        else
            follow_->setChecked(true);
    });
}

bool FollowOutput::following() const {
    return follow_->isChecked();
}

void FollowOutput::hold() {
    follow_->setChecked(false);
}

void FollowOutput::output_held() {
    hint_->show();
}

void FollowOutput::on_toggled(bool on) {
    if (!on)
        return;
    hint_->hide();
    view_.move_to_end();
}

} // namespace velqor
