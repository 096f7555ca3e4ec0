// View ▸ Follow Output: whether the pane jumps to the newest text after every chunk (on, the
// default) or holds the view and the selection where the user is reading (off), with a quiet
// hint in the status bar once new output has arrived below. Turning it on, or Go to End
// (Ctrl+End), jumps to the end.
//
// Scrolling up does not turn it off by itself. The pane's long-standing behaviour is to show
// the newest text whatever the user does, and a wheel turn or a scroll-bar touch made by
// mistake during a flood would otherwise stop the pane silently, which looks exactly like a
// device that went quiet. Holding is a choice the user makes, and the menu shows it.
#pragma once

#include <QObject>

class QAction;
class QLabel;
class QStatusBar;

namespace velqor {

class OutputView;

class FollowOutput : public QObject {
    Q_OBJECT
public:
    FollowOutput(QAction* follow, QAction* go_to_end, QStatusBar* status_bar, OutputView& view,
                 QObject* parent);

    bool following() const;
    // Turns following off (the user went to a place in the capture).
    void hold();
    // Output was appended while holding.
    void output_held();

    QLabel* hint() const { return hint_; }

private:
    void on_toggled(bool on);

    QAction* follow_;
    QLabel* hint_;
    OutputView& view_;
};

} // namespace velqor
