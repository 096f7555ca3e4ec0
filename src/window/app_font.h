// Fonts that hold up where the system's own faces are missing.
#pragma once

#include <QFont>
#include <QStringList>

#include <functional>

namespace velqor {

// Whether text in `font` fits the lines it is laid out on: a line edit centres the box of its
// text, so a face whose box is far taller than its lines (a maths face put in place of a missing
// dialog font) puts the text above the field, out of sight.
bool fits_its_lines(const QFont& font);

// `font` with the first face that `suits`: the `preferred` faces the system has, then any other
// of its faces of the given pitch; `font` itself when none does.
QFont with_suitable_face(const QFont& font, const QStringList& preferred, bool fixed_pitch,
                         const std::function<bool(const QFont&)>& suits);

// Whether the system draws `font` in a face other than the one it names. On Windows a font
// names a real face, so that face is missing (a bare Wine prefix has no dialog font) and the
// stand-in is the system's pick, which changes with the display's scale. Elsewhere a family may
// be an alias ("Sans Serif"), so there it is never a stand-in.
bool drawn_in_a_stand_in(const QFont& font);

// `font` when it fits its lines and is drawn in its own face; otherwise a face the system has
// that does both, at the same size.
QFont legible_font(const QFont& font);

// The system's fixed-width font. Where its face is missing and the system would put a
// proportional one in its place (a bare Wine prefix has no Courier New), a monospaced face the
// system does have, so that columns the device lines up with blanks stay lined up.
QFont fixed_width_font();

} // namespace velqor
