#include "pane/ansi_splitter.h"

namespace velqor {
namespace {

constexpr char16_t escape = 0x1b;

// Length in UTF-16 units of the Unicode decimal digit at `i`, or 0 if there is none.
qsizetype digit_length(QStringView text, qsizetype i) {
    const QChar c = text[i];
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
        const char32_t ucs4 = QChar::surrogateToUcs4(c, text[i + 1]);
        return QChar::isDigit(ucs4) ? 2 : 0;
    }
    return c.isDigit() ? 1 : 0;
}

// If a colour sequence starts at `i` (an escape character), the length of its digits; otherwise 0.
qsizetype sequence_digits(QStringView text, qsizetype i) {
    if (text.size() - i < 4 || text[i + 1] != u'[')
        return 0;
    qsizetype j = i + 2;
    while (j < text.size()) {
        const qsizetype n = digit_length(text, j);
        if (n == 0)
            break;
        j += n;
    }
    if (j == i + 2 || j >= text.size() || text[j] != u'm')
        return 0;
    return j - (i + 2);
}

} // namespace

const std::vector<AnsiColor>& ansi_colors() {
    static const std::vector<AnsiColor> table = {
        {"30", QColor(0, 0, 0)},       {"31", QColor(205, 49, 49)},   {"32", QColor(13, 188, 121)},
        {"33", QColor(229, 229, 16)},  {"34", QColor(36, 114, 200)},  {"35", QColor(188, 63, 188)},
        {"36", QColor(17, 168, 205)},  {"37", QColor(229, 229, 229)}, {"90", QColor(102, 102, 102)},
        {"91", QColor(241, 76, 76)},   {"92", QColor(35, 209, 139)},  {"93", QColor(245, 245, 67)},
        {"94", QColor(59, 142, 234)},  {"95", QColor(214, 112, 214)}, {"96", QColor(41, 184, 219)},
        {"97", QColor(255, 255, 255)},
    };
    return table;
}

std::optional<int> ansi_color_index(QStringView code) {
    const auto& table = ansi_colors();
    for (int i = 0; i < static_cast<int>(table.size()); ++i) {
        if (code == QLatin1StringView(table[i].code))
            return i;
    }
    return std::nullopt;
}

std::vector<AnsiSegment> split_ansi_text(QStringView text) {
    std::vector<AnsiSegment> segments;
    std::optional<int> color;
    qsizetype plain_start = 0;
    auto flush = [&](qsizetype end) {
        if (end > plain_start)
            segments.push_back({plain_start, end - plain_start, color});
    };
    qsizetype i = text.indexOf(QChar(escape));
    while (i >= 0) {
        const qsizetype digits = sequence_digits(text, i);
        if (digits == 0) {
            i = text.indexOf(QChar(escape), i + 1);
            continue;
        }
        flush(i);
        const QStringView code = text.mid(i + 2, digits);
        if (code == u"0")
            color.reset();
        else if (const auto index = ansi_color_index(code))
            color = index;
        plain_start = i + 2 + digits + 1;
        i = text.indexOf(QChar(escape), plain_start);
    }
    flush(text.size());
    return segments;
}

} // namespace velqor
