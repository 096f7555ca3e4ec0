/*
 * Drives a search through the pane's document and shows its results. Edits of the field and the
 * boxes restart search_, while Enter and the buttons step through it; the answers come back as
 * signals. CaptureSearch::changed leads to update_view(), which refreshes the count and sends out
 * new marks, and current_reached leads to show_match(), which selects the match in the pane. The
 * bar remembers the range it selected, so that it can take back its own selection and no other,
 * and the marks it last sent, so that it does not send the same ones twice.
 */
#include "pane/find_bar.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

namespace velqor {
namespace {

QTextCharFormat background_format(const QColor& background, const QColor& foreground = {}) {
    QTextCharFormat format;
    format.setBackground(background);
    // Without a valid foreground the property stays unset, so the format says nothing about the
    // text's colour.
    if (foreground.isValid())
        format.setForeground(foreground);
    return format;
}

// Every match in view on a dim amber, the current one in full amber with dark text: both
// stand apart from the selection's blue and from every colour a device sets.
const QColor match_background(0x5c, 0x4b, 0x1a);
const QColor current_background(0xe5, 0xc0, 0x7b);
const QColor current_foreground(0x1e, 0x21, 0x27);

template <typename Widget> Widget* named(Widget* widget, const QString& name) {
    widget->setAccessibleName(name);
    return widget;
}

} // namespace

// search_ is given the document the pane has at this moment, so the pane's document has to be in
// place before the bar is made.
FindBar::FindBar(QTextEdit* pane, QWidget* parent)
    : QWidget(parent), pane_(pane), search_(pane->document()) {
    setObjectName(QStringLiteral("find_bar"));
    setAccessibleName(QStringLiteral("Find"));
    field = named(new QLineEdit(this), QStringLiteral("Find text"));
    field->setPlaceholderText(QStringLiteral("Find in output"));
    previous_button =
        named(new QPushButton(QStringLiteral("Previo&us"), this), QStringLiteral("Previous match"));
    next_button =
        named(new QPushButton(QStringLiteral("Ne&xt"), this), QStringLiteral("Next match"));
    match_case =
        named(new QCheckBox(QStringLiteral("&Match case"), this), QStringLiteral("Match case"));
    regular_expression = named(new QCheckBox(QStringLiteral("Re&gular expression"), this),
                               QStringLiteral("Regular expression"));
    count_label = named(new QLabel(this), QStringLiteral("Matches"));
    count_label->setMinimumWidth(
        count_label->fontMetrics().horizontalAdvance(QStringLiteral("1000000 of 1000000+")));
    // update_view() shortens the text to this width, so a long message cannot push the field
    // aside.
    count_label->setMaximumWidth(2 * count_label->minimumWidth());
    close_button =
        named(new QPushButton(QStringLiteral("Close"), this), QStringLiteral("Close find bar"));
    for (QPushButton* button : {previous_button, next_button, close_button})
        button->setAutoDefault(false);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(field, 1);
    row->addWidget(previous_button);
    row->addWidget(next_button);
    row->addWidget(match_case);
    row->addWidget(regular_expression);
    row->addWidget(count_label);
    row->addWidget(close_button);

    // Lets eventFilter() see Enter before the line edit does.
    field->installEventFilter(this);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &FindBar::close_bar);
    connect(field, &QLineEdit::textChanged, this, &FindBar::start_search);
    connect(match_case, &QCheckBox::toggled, this, &FindBar::start_search);
    connect(regular_expression, &QCheckBox::toggled, this, &FindBar::start_search);
    connect(next_button, &QPushButton::clicked, &search_, &CaptureSearch::next);
    connect(previous_button, &QPushButton::clicked, &search_, &CaptureSearch::previous);
    connect(close_button, &QPushButton::clicked, this, &FindBar::close_bar);
    connect(&search_, &CaptureSearch::changed, this, &FindBar::update_view);
    connect(&search_, &CaptureSearch::current_reached, this, &FindBar::show_match);
    // Lines the filter hides are passed over.
    search_.set_skipped([this](int position) {
        // The cast gives null when the document has some other layout; then no position is
        // skipped.
        const auto* layout = qobject_cast<CaptureLayout*>(pane_->document()->documentLayout());
        return layout && layout->hidden_at(position);
    });
    // An explicit hide keeps the bar from appearing along with its parent, and makes isHidden()
    // true for the first open().
    hide();
}

void FindBar::open() {
    // Read before show() changes it. If the bar is already open, its search is kept and only the
    // field's text is selected again.
    const bool was_hidden = isHidden();
    show();
    field->setFocus(Qt::ShortcutFocusReason);
    field->selectAll();
    if (was_hidden)
        start_search();
}

// The field keeps its text, so the next open() searches for it again. closed() carries that text
// and goes out before the search is emptied and the selection removed.
void FindBar::close_bar() {
    hide();
    emit closed(field->text(), regular_expression->isChecked());
    search_.start(QString(), Qt::CaseInsensitive, 0);
    unselect_match();
    pane_->setFocus(Qt::OtherFocusReason);
}

// The match this bar selected goes (a selection of the user's own stays): otherwise Copy or
// Export as HTML would take it for what the user chose.
void FindBar::unselect_match() {
    // textCursor() returns a copy, so the change counts only once it is set back. Both ends must
    // agree: if the bar selected 10 to 14 and the user extended that to 20, the selection stays.
    QTextCursor cursor = pane_->textCursor();
    if (selected_match_.first >= 0 && cursor.hasSelection() &&
        cursor.selectionStart() == selected_match_.first &&
        cursor.selectionEnd() == selected_match_.second) {
        cursor.setPosition(cursor.selectionStart());
        pane_->setTextCursor(cursor);
    }
    // Forgotten in either case, so a later selection by the user is not mistaken for the bar's; a
    // repeated call then does nothing.
    selected_match_ = {-1, -1};
}

void FindBar::start_search() {
    // The first match shown is the first one from the top of the view on: where the user is
    // reading.
    const int from = pane_->cursorForPosition(QPoint(0, 0)).position();
    search_.start(field->text(), match_case->isChecked() ? Qt::CaseSensitive : Qt::CaseInsensitive,
                  from, regular_expression->isChecked());
}

void FindBar::show_match(int position) {
    emit showing_match();
    QTextCursor cursor(pane_->document());
    cursor.setPosition(position);
    // Keeping the anchor makes this a selection: a match at 120 of length 5 selects 120 to 125.
    cursor.setPosition(position + search_.current_length(), QTextCursor::KeepAnchor);
    pane_->setTextCursor(cursor);
    // Read back from the cursor, so that unselect_match() later compares with the range really
    // selected.
    selected_match_ = {cursor.selectionStart(), cursor.selectionEnd()};
    pane_->ensureCursorVisible();
}

void FindBar::update_view() {
    // A long word (an invalid expression's reason) is shortened, whole in its tooltip, rather
    // than squeeze the field.
    const QString count = search_.count_text();
    count_label->setToolTip(count);
    count_label->setText(
        count_label->fontMetrics().elidedText(count, Qt::ElideRight, count_label->maximumWidth()));
    const int current = search_.current_position();
    if (current < 0)
        unselect_match(); // no match now: the last one shown is no longer selected
    const UserPattern& expression = search_.expression();
    // Empty for a plain search, so switching between plain text and expression counts as a change
    // of the marks even when the field's text is the same.
    const QString marked_expression =
        search_.regular_expression() ? expression.pattern() : QString();
    // The search can change in its count alone: going from "3 of 41" to "3 of 60" updates the
    // label above but leaves the marks as they are.
    if (search_.needle() == marked_needle_ && search_.sensitivity() == marked_sensitivity_ &&
        marked_expression == marked_expression_ && current == marked_current_)
        return;
    // Stored before the signal, so an update_view() called from a receiver finds these marks
    // already sent.
    marked_needle_ = search_.needle();
    marked_sensitivity_ = search_.sensitivity();
    marked_expression_ = marked_expression;
    marked_current_ = current;
    emit marks_changed({marked_needle_, marked_sensitivity_,
                        marked_expression.isEmpty() ? UserPattern() : expression, current,
                        background_format(match_background),
                        background_format(current_background, current_foreground)});
}

bool FindBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Key_Return is the main key, Key_Enter the one on the keypad.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (key->modifiers() & Qt::ShiftModifier)
                search_.previous();
            else
                search_.next();
            // Swallows the key, so that neither the line edit nor a surrounding dialog acts on it
            // as well.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace velqor
