// Fuzzes split_ansi_text with the input read as UTF-8 and as raw UTF-16 units (lone surrogates
// included). The segments must be ordered, non-empty slices of the text, and give exactly the
// units and colours of a simple reference scanner written independently of the splitter.
#include "pane/ansi_splitter.h"

#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace {

struct ColoredText {
    QString text;
    std::vector<std::optional<int>> colors; // one per UTF-16 unit of `text`

    friend bool operator==(const ColoredText&, const ColoredText&) = default;
};

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "ansi splitter: %s\n", what);
        std::abort();
    }
}

// Units taken by the decimal digit (Unicode category Nd) at `i`: 1, 2 for a surrogate pair, or 0.
qsizetype reference_digit(const QString& text, qsizetype i) {
    const bool pair =
        text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
    const char32_t ucs4 = pair ? QChar::surrogateToUcs4(text[i], text[i + 1]) : text[i].unicode();
    if (QChar::category(ucs4) != QChar::Number_DecimalDigit)
        return 0;
    return pair ? 2 : 1;
}

// Walks the text unit by unit: ESC [ digits m is dropped and may change the colour; every other
// unit is kept in the current colour.
ColoredText reference_split(const QString& text) {
    static const QStringList codes =
        QStringLiteral("30 31 32 33 34 35 36 37 90 91 92 93 94 95 96 97").split(u' ');
    ColoredText out;
    out.text.reserve(text.size());
    out.colors.reserve(static_cast<std::size_t>(text.size()));
    std::optional<int> color;
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i] == QChar(0x1b) && i + 1 < text.size() && text[i + 1] == u'[') {
            qsizetype end = i + 2;
            while (end < text.size()) {
                const qsizetype n = reference_digit(text, end);
                if (n == 0)
                    break;
                end += n;
            }
            if (end > i + 2 && end < text.size() && text[end] == u'm') {
                const QString code = text.mid(i + 2, end - i - 2);
                if (code == u"0")
                    color.reset();
                else if (codes.contains(code))
                    color = static_cast<int>(codes.indexOf(code));
                i = end + 1;
                continue;
            }
        }
        out.text += text[i];
        out.colors.push_back(color);
        ++i;
    }
    return out;
}

void check_split(const QString& text) {
    const std::vector<velqor::AnsiSegment> segments = velqor::split_ansi_text(text);
    ColoredText actual;
    actual.colors.reserve(static_cast<std::size_t>(text.size()));
    qsizetype end_of_previous = 0;
    for (const velqor::AnsiSegment& segment : segments) {
        check(segment.length > 0, "empty segment");
        check(segment.start >= end_of_previous, "segments out of order or overlapping");
        check(segment.start + segment.length <= text.size(), "segment past the end of the text");
        end_of_previous = segment.start + segment.length;
        actual.text += text.mid(segment.start, segment.length);
        actual.colors.insert(actual.colors.end(), static_cast<std::size_t>(segment.length),
                             segment.color);
    }
    check(actual == reference_split(text), "segments differ from the reference scanner");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const auto length = static_cast<qsizetype>(size);
    check_split(QString::fromUtf8(reinterpret_cast<const char*>(bytes), length));
    QString units(length / 2, Qt::Uninitialized);
    std::memcpy(units.data(), bytes, static_cast<std::size_t>(units.size()) * sizeof(char16_t));
    check_split(units);
    return 0;
}
