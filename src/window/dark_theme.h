// The program's dark theme: one small palette and the style sheet built from it.
#pragma once

#include <QPalette>
#include <QString>

class QWidget;

namespace velqor {

struct DarkPalette {
    QString background;     // window and dialog background
    QString surface;        // fields, the output pane, buttons
    QString surface_raised; // hovered controls, menus
    QString border;
    QString text;           // primary text; also the output's default colour
    QString text_secondary; // placeholders, group frames, status bar
    QString accent;         // focus, selection, checked toggles
    QString disabled;       // text of disabled controls (still legible: 4.5:1 on background)
    QString stamp;          // the output's time stamps: none of the device's 16 colours
};

const DarkPalette& dark_palette();

// A style sheet that covers every widget the program shows, built from `palette`.
QString dark_style_sheet(const DarkPalette& palette);

// The same colours as a palette, for what a style sheet leaves to the palette: links and
// placeholders in every widget, and the texts a platform style draws from the palette (the
// Windows style's disabled fields).
QPalette dark_qpalette(const DarkPalette& palette);

// Puts the theme on `window`: its style sheet, and the palette for the whole application, since
// a widget that a style sheet styles starts from the application's palette, not its parent's.
void apply_dark_theme(QWidget& window, const DarkPalette& palette);

// The placeholder colours of the fields in `root` (apply_dark_theme does it for the window's own),
// for controls added to a themed window later.
void apply_placeholder_colours(QWidget& root, const DarkPalette& palette);

} // namespace velqor
