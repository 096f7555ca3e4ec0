// The application's font for the controls.
#pragma once

#include <QFont>

namespace velqor {

// Whether text in `font` fits the lines it is laid out on: a line edit centres the box of its
// text, so a face whose box is far taller than its lines (a maths face put in place of a missing
// dialog font) puts the text above the field, out of sight.
bool fits_its_lines(const QFont& font);

// `font` when it fits its lines; otherwise a face the system has that does, at the same size.
QFont legible_font(const QFont& font);

} // namespace velqor
