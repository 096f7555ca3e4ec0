// Keeps the device's colour (and its CR LF pairs) across the reads its output arrives in. The
// output pane splits every chunk on its own, starting in the default colour; this makes each chunk
// of the device's stream self-contained, so where TCP happened to cut the stream changes nothing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velqor {

class AnsiStream {
public:
    // A held tail longer than this is let through as text, so a device that sends ESC [ and
    // then digits without end cannot make the tail grow without bound.
    static constexpr std::size_t max_held = 64;

    // Returns what is held back plus `text` (UTF-8), with the colour sequence in effect before
    // it put in front, and without an incomplete colour sequence at its end (ESC, ESC [, or
    // ESC [ and digits) or a CR at its very end, which is held back for the next call. Empty if
    // nothing is released.
    std::string pass(std::string_view text);

    // Releases what is held back as text, with the colour in effect put in front (for the end
    // of the stream). Empty if nothing is held.
    std::string flush();

    // The colour code in effect after everything passed ("32"), or empty for the default.
    const std::string& colour() const { return colour_; }

    // Number of bytes held back for the next call.
    std::size_t pending() const { return held_.size(); }

private:
    std::string colour_prefix() const; // the sequence of the colour in effect, or nothing

    std::string colour_;
    std::string held_;
};

} // namespace velqor
