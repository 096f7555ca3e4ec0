#include "window/app_font.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>

using namespace Qt::StringLiterals;

namespace velqor {

bool fits_its_lines(const QFont& font) {
    const QFontMetrics metrics(font);
    return metrics.boundingRect(u"0123456789.Ag"_s).height() <= metrics.height() * 3 / 2;
}

QFont with_suitable_face(const QFont& font, const QStringList& preferred, bool fixed_pitch,
                         const std::function<bool(const QFont&)>& suits) {
    const QStringList families = QFontDatabase::families();
    QStringList candidates;
    for (const QString& family : preferred) {
        if (families.contains(family))
            candidates.append(family);
    }
    for (const QString& family : families) {
        if (!QFontDatabase::isPrivateFamily(family) &&
            QFontDatabase::isFixedPitch(family) == fixed_pitch)
            candidates.append(family);
    }
    for (const QString& family : candidates) {
        QFont candidate = font;
        candidate.setFamilies({family});
        if (suits(candidate))
            return candidate;
    }
    return font;
}

bool drawn_in_a_stand_in(const QFont& font) {
#ifdef Q_OS_WIN
    return QFontInfo(font).family().compare(font.family(), Qt::CaseInsensitive) != 0;
#else
    Q_UNUSED(font);
    return false;
#endif
}

// Why the controls' font is checked at all: a bare Wine prefix has no Windows fonts, and Wine
// puts a face of its own choice in place of the dialog font "MS Shell Dlg" - there the maths
// face DejaVu Math TeX Gyre, whose text box (its Windows ascent and descent, 46 px at 8.25 pt)
// is four times its line height (11 px). A line edit centres that box, so the address field drew
// its text above the field, out of sight, while labels and the placeholder showed. So the
// system's font is kept only when its box fits its lines (Segoe UI on Windows does); otherwise
// the first face that fits, of these and then of any other the system has (DejaVu Sans under
// Wine). At 1.5 and 2 times the display scale that stand-in fits its lines but is a serif maths
// face, so a face Windows draws with a stand-in is replaced too.
QFont legible_font(const QFont& font) {
    auto legible = [](const QFont& f) { return fits_its_lines(f) && !drawn_in_a_stand_in(f); };
    if (legible(font))
        return font;
    return with_suitable_face(font,
                              {u"Segoe UI"_s, u"Tahoma"_s, u"Microsoft Sans Serif"_s, u"Arial"_s,
                               u"DejaVu Sans"_s, u"Liberation Sans"_s, u"Noto Sans"_s},
                              false, legible);
}

QFont fixed_width_font() {
    const QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    auto fixed = [](const QFont& candidate) { return QFontInfo(candidate).fixedPitch(); };
    if (fixed(font))
        return font;
    return with_suitable_face(font,
                              {u"Consolas"_s, u"Cascadia Mono"_s, u"Courier New"_s,
                               u"DejaVu Sans Mono"_s, u"Liberation Mono"_s},
                              true, fixed);
}

} // namespace velqor
