/*
 * Changes text colours that stand out too little from what is behind them. keep_text_legible()
 * flattens the overlapping format ranges into separate stretches of background and of foreground,
 * compares the two where they meet and appends a corrected foreground where needed. legible_on()
 * finds that colour by moving the text towards white or black until contrast_ratio() is high
 * enough. Text without a foreground of its own in the formats is left alone.
 */
#include "pane/legible_text.h"

#include <algorithm>
#include <cmath>

namespace velqor {

namespace {

// Undoes the sRGB curve, since luminance has to be summed from linear light.
double channel(double value) {
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& colour) {
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
           0.0722 * channel(colour.blueF());
}

QColor mix(const QColor& from, const QColor& to, double share) {
    const auto part = [share](int a, int b) { return int(std::lround(a + (b - a) * share)); };
    return QColor(part(from.red(), to.red()), part(from.green(), to.green()),
                  part(from.blue(), to.blue()));
}

// A colour over a stretch of the line, [from, to).
struct Stretch {
    int from;
    int to;
    QColor colour;
};

// `stretches` with [from, to) in `colour` laid over them.
void lay_over(QList<Stretch>& stretches, int from, int to, const QColor& colour) {
    QList<Stretch> out;
    for (const Stretch& s : stretches) {
        if (s.to <= from || s.from >= to) {
            out.append(s);
            continue;
        }
        // What sticks out on either side survives: [3, 6) laid over [0, 10) leaves [0, 3), [3, 6)
        // and [6, 10). The stretches therefore never overlap.
        if (s.from < from)
            out.append({s.from, from, s.colour});
        if (s.to > to)
            out.append({to, s.to, s.colour});
    }
    out.append({from, to, colour});
    std::sort(out.begin(), out.end(),
              [](const Stretch& a, const Stretch& b) { return a.from < b.from; });
    stretches = std::move(out);
}

} // namespace

// Runs from 1 for equal luminance to 21 for black and white (1.05 / 0.05), whichever colour comes
// first.
double contrast_ratio(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor legible_on(const QColor& text, const QColor& background, double ratio) {
    if (contrast_ratio(text, background) >= ratio)
        return text;
    // Towards whichever end stands out further from the background.
    const QColor end =
        contrast_ratio(Qt::white, background) >= contrast_ratio(Qt::black, background)
            ? QColor(Qt::white)
            : QColor(Qt::black);
    // Bisection: low is a share that falls short, high one that suffices, or 1 if none has been
    // found to. If the way leads through the background's own brightness, contrast first drops and
    // then rises, so there is still only one crossing. Sixteen halvings are finer than the steps
    // of an 8-bit channel.
    double low = 0;
    double high = 1;
    for (int step = 0; step < 16; ++step) {
        const double middle = (low + high) / 2;
        if (contrast_ratio(mix(text, end, middle), background) >= ratio)
            high = middle;
        else
            low = middle;
    }
    return mix(text, end, high);
}

void keep_text_legible(QList<QTextLayout::FormatRange>& formats, const QBrush& whole_line) {
    QList<Stretch> backgrounds;
    QList<Stretch> foregrounds;
    int end = 0;
    for (const QTextLayout::FormatRange& range : formats)
        end = std::max(end, range.start + range.length);
    // Goes in first, so that the backgrounds of single ranges lie over it.
    if (whole_line.style() != Qt::NoBrush)
        backgrounds.append({0, end, whole_line.color()});
    // Taken in list order, so a later range covers an earlier one where they overlap.
    for (const QTextLayout::FormatRange& range : formats) {
        const int to = range.start + range.length;
        if (range.format.hasProperty(QTextFormat::BackgroundBrush) &&
            range.format.background().style() != Qt::NoBrush)
            lay_over(backgrounds, range.start, to, range.format.background().color());
        if (range.format.hasProperty(QTextFormat::ForegroundBrush))
            lay_over(foregrounds, range.start, to, range.format.foreground().color());
    }
    if (backgrounds.isEmpty())
        return;
    // Where a foreground and a background meet and stand out too little: a lighter or darker
    // foreground, appended so that it wins.
    for (const Stretch& back : backgrounds) {
        for (const Stretch& fore : foregrounds) {
            // A background over [0, 20) and a foreground over [5, 30) meet in [5, 20), which is
            // appended as start 5, length 15.
            const int from = std::max(back.from, fore.from);
            const int to = std::min(back.to, fore.to);
            if (from >= to)
                continue;
            const QColor legible = legible_on(fore.colour, back.colour);
            if (legible == fore.colour)
                continue;
            QTextCharFormat format;
            format.setForeground(legible);
            formats.append({from, to - from, format});
        }
    }
}

} // namespace velqor
