/*
 * Turns what the user types and ticks into a line filter on the capture's layout. A change of the
 * text or of either box runs apply(), which hands the layout a new test for lines, or an empty one
 * when there is nothing valid to filter by. The count label is refreshed after that, and again
 * when the layout reports a filter change or the document's number of blocks changes. invalid_
 * links the two halves: apply() sets it and update_count() reads it.
 */
#include "pane/filter_bar.h"

#include "patterns/user_pattern.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTextDocument>

namespace velqor {
namespace {

template <typename Widget> Widget* named(Widget* widget, const QString& name) {
    widget->setAccessibleName(name);
    return widget;
}

// 555555 as "555 555".
QString grouped(int number) {
    QString digits = QString::number(number);
    // Works from the right, so an insertion never shifts a place still to come: 1234567 becomes
    // "1234 567" (at 4), then "1 234 567" (at 1). The test at > 0 keeps "555" free of a leading
    // blank.
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, u' ');
    return digits;
}

} // namespace

FilterBar::FilterBar(CaptureLayout* layout, QWidget* parent) : QWidget(parent), layout_(layout) {
    setObjectName(QStringLiteral("filter_bar"));
    setAccessibleName(QStringLiteral("Filter"));
    field = named(new QLineEdit(this), QStringLiteral("Filter text"));
    field->setPlaceholderText(QStringLiteral("Show only lines with"));
    regular_expression = named(new QCheckBox(QStringLiteral("Re&gular expression"), this),
                               QStringLiteral("Regular expression"));
    match_case =
        named(new QCheckBox(QStringLiteral("&Match case"), this), QStringLiteral("Match case"));
    count_label = named(new QLabel(this), QStringLiteral("Lines shown"));
    count_label->setMinimumWidth(count_label->fontMetrics().horizontalAdvance(
        QStringLiteral("10 000 000+ of 10 000 000 lines")));
    close_button =
        named(new QPushButton(QStringLiteral("Close"), this), QStringLiteral("Close filter bar"));
    close_button->setAutoDefault(false);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(field, 1);
    row->addWidget(regular_expression);
    row->addWidget(match_case);
    row->addWidget(count_label);
    row->addWidget(close_button);

    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Esc closes the bar only while the focus is in it; the default context would claim the key in
    // the whole window.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &FilterBar::close_bar);
    connect(field, &QLineEdit::textChanged, this, &FilterBar::apply);
    connect(regular_expression, &QCheckBox::toggled, this, &FilterBar::apply);
    connect(match_case, &QCheckBox::toggled, this, &FilterBar::apply);
    connect(close_button, &QPushButton::clicked, this, &FilterBar::close_bar);
    connect(layout_, &CaptureLayout::filter_changed, this, &FilterBar::update_count);
    connect(layout_->document(), &QTextDocument::blockCountChanged, this, &FilterBar::update_count);
    hide();
}

void FilterBar::open() {
    show();
    field->setFocus(Qt::ShortcutFocusReason);
    field->selectAll();
}

// Clearing the field runs apply() through textChanged, so the filter and invalid_ are reset before
// closed() goes out.
void FilterBar::close_bar() {
    hide();
    field->clear(); // shows every line again
    emit closed();
}

void FilterBar::apply() {
    const QString text = field->text();
    const bool cased = match_case->isChecked();
    invalid_ = false;
    if (text.isEmpty()) {
        layout_->set_filter({});
    } else if (regular_expression->isChecked()) {
        const UserPattern expression(text, cased ? QRegularExpression::NoPatternOption
                                                 : QRegularExpression::CaseInsensitiveOption);
        // Set before the filter changes, so that an update_count() run by filter_changed already
        // sees the new state.
        invalid_ = !expression.isValid();
        if (invalid_) {
            layout_->set_filter({});
        } else {
            // A line where the pattern gives up is hidden.
            layout_->set_filter(
                [expression](const QString& line) { return expression.matches(line); });
        }
    } else {
        const Qt::CaseSensitivity sensitivity = cased ? Qt::CaseSensitive : Qt::CaseInsensitive;
        layout_->set_filter(
            [text, sensitivity](const QString& line) { return line.contains(text, sensitivity); });
    }
    // Called directly because invalid_ can change while the filter stays empty, as when "(" is
    // typed as an expression into an empty field.
    update_count();
}

// 12034 shown of 555555 with the count incomplete gives "12 034+ of 555 555 lines".
QString FilterBar::count_text(const CaptureLayout::FilterCount& count) {
    return grouped(count.shown) + (count.complete ? QString() : QStringLiteral("+")) +
           QStringLiteral(" of ") + grouped(count.total) + QStringLiteral(" lines");
}

// invalid_ is tested first: an invalid expression leaves the layout with an empty filter, just as
// an empty field does.
void FilterBar::update_count() {
    if (invalid_)
        count_label->setText(QStringLiteral("Invalid expression"));
    else if (!layout_->filtering())
        count_label->clear();
    else
        count_label->setText(count_text(layout_->filter_count()));
}

} // namespace velqor
