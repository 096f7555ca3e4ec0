// Text drawn on a highlight rule's background stays legible: where the device's colour (or a
// rule's text colour) stands out from the background by less than WCAG's 4.5:1, it is drawn
// lighter (on a dark background) or darker until it does, keeping its hue.
#pragma once

#include <QBrush>
#include <QColor>
#include <QList>
#include <QTextLayout>

namespace velqor {

// WCAG 2's contrast ratio of two colours (1 to 21).
double contrast_ratio(const QColor& a, const QColor& b);

// `text` when it stands out from `background` by `ratio`, else the nearest mix of it with white
// or black that does.
QColor legible_on(const QColor& text, const QColor& background, double ratio = 4.5);

// Appends to `formats` (a line's colours, then its marks; later ranges win) the foregrounds
// that keep its text legible on the backgrounds they give, and on `whole_line` (a background
// across the whole line, or none).
void keep_text_legible(QList<QTextLayout::FormatRange>& formats, const QBrush& whole_line);

} // namespace velqor
