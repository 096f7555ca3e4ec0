// Splits text at ANSI colour sequences (ESC [ digits m) into coloured segments. No widgets.
#pragma once

#include "core/ansi_colours.h"

#include <QColor>
#include <QStringView>

#include <optional>
#include <vector>

namespace velqor {

// A run of text in one colour: a slice of the text handed to split_ansi_text, and the index of
// its colour in ansi_colours, or no value for the default colour.
struct AnsiSegment {
    qsizetype start = 0;
    qsizetype length = 0;
    std::optional<int> color;

    friend bool operator==(const AnsiSegment&, const AnsiSegment&) = default;
};

inline QColor to_qcolor(const Rgb& rgb) {
    return QColor(rgb.red, rgb.green, rgb.blue);
}

// Splits `text`: every colour sequence is removed and sets the colour of the text after it (see
// ansi_colours.h). Digits are any Unicode decimal digits. The text starts in the default colour.
// Empty segments are left out.
std::vector<AnsiSegment> split_ansi_text(QStringView text);

} // namespace velqor
