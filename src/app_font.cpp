/*
 * Decides by measuring a sample text whether a font can be used for the controls, and searches the
 * installed families for a substitute when it cannot.
 */
#include "app_font.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace velqor {

bool fits_its_lines(const QFont& font) {
    const QFontMetrics metrics(font);
    return metrics.boundingRect(u"0123456789.Ag"_s).height() <= metrics.height() * 3 / 2;
}

QFont legible_font(const QFont& font) {
    if (fits_its_lines(font))
        return font;
    const QStringList preferred = {u"Segoe UI"_s, u"Tahoma"_s,      u"Microsoft Sans Serif"_s,
                                   u"Arial"_s,    u"DejaVu Sans"_s, u"Liberation Sans"_s,
                                   u"Noto Sans"_s};
    QStringList candidates;
    const QStringList families = QFontDatabase::families();
    for (const QString& family : preferred) {
        if (families.contains(family))
            candidates.append(family);
    }
    // These come after the preferred families, as a fallback; a preferred one can be listed twice,
    // which at most measures it again.
    for (const QString& family : families) {
        if (!QFontDatabase::isPrivateFamily(family) && !QFontDatabase::isFixedPitch(family))
            candidates.append(family);
    }
    for (const QString& family : candidates) {
        QFont candidate = font;
        candidate.setFamilies({family});
        if (fits_its_lines(candidate))
            return candidate;
    }
    return font;
}

} // namespace velqor
