// The program's dark theme: one small palette and the style sheet built from it.
#pragma once

#include <QString>

namespace velqor {

struct DarkPalette {
    QString background;     // window and dialog background
    QString surface;        // fields, the output pane, buttons
    QString surface_raised; // hovered controls, menus
    QString border;
    QString text;           // primary text; also the output's default colour
    QString text_secondary; // placeholders, group frames, status bar
    QString accent;         // focus, selection, checked toggles
    QString disabled;       // text of disabled controls
};

const DarkPalette& dark_palette();

// A style sheet that covers every widget the program shows, built from `palette`.
QString dark_style_sheet(const DarkPalette& palette);

} // namespace velqor
