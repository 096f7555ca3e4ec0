// Splits text at ANSI colour sequences (ESC [ digits m) into coloured segments. No widgets.
#pragma once

#include <QColor>
#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

namespace velqor {

// A run of text in one colour: a slice of the text handed to split_ansi_text, and the index of
// its colour in ansi_colors(), or no value for the default colour.
struct AnsiSegment {
    qsizetype start = 0;
    qsizetype length = 0;
    std::optional<int> color;

    friend bool operator==(const AnsiSegment&, const AnsiSegment&) = default;
};

struct AnsiColor {
    const char* code; // "30" … "37", "90" … "97"
    QColor rgb;
};

// The sixteen foreground colours the device uses.
const std::vector<AnsiColor>& ansi_colors();

// Index in ansi_colors() for a code compared as text ("31" yes, "031" no), or no value.
std::optional<int> ansi_color_index(QStringView code);

// Splits `text`: every ESC [ digits m is removed; code "0" returns to the default colour, a code
// of the table sets its colour and any other code changes nothing. Digits are any Unicode
// decimal digits. The text starts in the default colour. Empty segments are left out.
std::vector<AnsiSegment> split_ansi_text(QStringView text);

} // namespace velqor
