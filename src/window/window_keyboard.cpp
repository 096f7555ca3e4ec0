// The keyboard's way around the window: Tab and Shift+Tab go through the controls in reading
// order (the tab bar, then the tab in front from its address field to Save, then the status
// bar's controls) and around again; switching tabs puts the focus where typing goes next.
#include "commands/command_line.h"
#include "window/velqor_debug_window.h"

#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>

#include <algorithm>

namespace {

// Whether Tab stops at `widget` now.
bool tab_stop(const QWidget* widget, const QWidget* window) {
    return widget->isVisibleTo(window) && widget->isEnabled() &&
           (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !widget->focusProxy();
}

// The controls of `root` (itself included) in the order of the widget tree, which is the order
// they were laid out in, top to bottom and left to right.
void add_stops(QWidget* root, const QWidget* window, QList<QWidget*>& stops) {
    if (!root->isVisibleTo(window))
        return;
    if (tab_stop(root, window))
        stops.append(root);
    for (QObject* child : root->children()) {
        if (auto* widget = qobject_cast<QWidget*>(child); widget && !widget->isWindow())
            add_stops(widget, window, stops);
    }
}

// The letter `text` is reached with (after its '&'), lower case; 0 for none.
QChar mnemonic(const QString& text) {
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == u'&') {
            if (text[i + 1] != u'&')
                return text[i + 1].toLower();
            ++i;
        }
    }
    return {};
}

// Gives each item of `menu` without a letter of its own one no other item uses: the first free
// initial of its words, else its first free letter. Items that have one keep it.
void assign_mnemonics(QMenu* menu) {
    QList<QChar> used;
    for (const QAction* action : menu->actions()) {
        if (const QChar letter = mnemonic(action->text()); !letter.isNull())
            used.append(letter);
    }
    for (QAction* action : menu->actions()) {
        if (action->menu())
            assign_mnemonics(action->menu());
        const QString text = action->text();
        if (action->isSeparator() || text.isEmpty() || !mnemonic(text).isNull() ||
            text.contains(u'&'))
            continue;
        qsizetype chosen = -1;
        for (int pass = 0; pass < 2 && chosen < 0; ++pass) {
            for (qsizetype i = 0; i < text.size(); ++i) {
                const bool initial = i == 0 || text[i - 1] == u' ';
                const QChar letter = text[i].toLower();
                if ((pass == 1 || initial) && letter.isLetterOrNumber() && letter.unicode() < 128 &&
                    !used.contains(letter)) {
                    chosen = i;
                    break;
                }
            }
        }
        if (chosen < 0)
            continue;
        used.append(text[chosen].toLower());
        action->setText(text.left(chosen) + u'&' + text.mid(chosen));
    }
}

} // namespace

void VelqorDebugLoggingToolWindow::set_up_mnemonics() {
    for (QAction* entry : menubar->actions()) {
        if (QMenu* menu = entry->menu())
            assign_mnemonics(menu);
    }
}

QList<QWidget*> VelqorDebugLoggingToolWindow::tab_stops() const {
    QList<QWidget*> stops;
    QTabBar* bar = session_tabs->tabBar();
    if (tab_stop(bar, this))
        stops.append(bar);
    add_stops(current_page().widget, this, stops);
    add_stops(statusbar, this, stops);
    return stops;
}

// Every control's own Tab ends here (a read-only pane and a link pass it on), so the order is
// the one above whatever order the controls were made or moved in.
bool VelqorDebugLoggingToolWindow::focusNextPrevChild(bool next) {
    const QList<QWidget*> stops = tab_stops();
    if (stops.isEmpty())
        return QMainWindow::focusNextPrevChild(next);
    QWidget* focus = focusWidget();
    // A control inside one of the stops (a field's own parts) counts as that stop.
    qsizetype at = -1;
    for (qsizetype i = 0; i < stops.size(); ++i) {
        if (focus && (stops[i] == focus || stops[i]->isAncestorOf(focus)))
            at = i;
    }
    qsizetype to = 0;
    if (at < 0)
        to = next ? 0 : stops.size() - 1;
    else
        to = (at + (next ? 1 : stops.size() - 1)) % stops.size();
    stops[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

// Typing goes on where it can: the command line while the link is up, the address field while
// it can be edited, else the pane (never a button that Space would press).
void VelqorDebugLoggingToolWindow::focus_for_typing(SessionPage& page) {
    if (page.session->link_up() && command_line && command_line->isEnabled())
        command_line->focus();
    else if (page.ui.ip_input->isEnabled())
        page.ui.ip_input->setFocus(Qt::OtherFocusReason);
    else
        page.ui.output_text->setFocus(Qt::OtherFocusReason);
}
