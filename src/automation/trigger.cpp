/*
 * Turns triggers into patterns, and into JSON and back, and says what is wrong with one. Reading
 * reports the members it cannot take, while problem() judges the pattern and the line to send, so
 * a trigger from a file needs both checks. problem() tests an expression through compiled(), which
 * also gives the engine its pattern, so what is checked is what gets matched.
 */
#include "automation/trigger.h"

#include "connection/output_chunk.h"

#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>

namespace velqor {

UserPattern Trigger::compiled() const {
    // The text "a.b" is escaped, so its dot matches only a dot.
    return UserPattern(regular_expression ? pattern : QRegularExpression::escape(pattern),
                       match_case ? QRegularExpression::NoPatternOption
                                  : QRegularExpression::CaseInsensitiveOption);
}

QString Trigger::too_many() {
    return QStringLiteral("more than %1 triggers").arg(max_count);
}

QString Trigger::problem() const {
    if (pattern.isEmpty())
        return QStringLiteral("a trigger needs a pattern");
    if (regular_expression) {
        const UserPattern expression = compiled();
        if (!expression.isValid()) {
            // The offset counts from 0 and the message from 1: an error at offset 0 is shown at
            // character 1.
            return QStringLiteral("invalid regular expression \"%1\": %2 at character %3")
                .arg(pattern, expression.errorString())
                .arg(expression.patternErrorOffset() + 1);
        }
    }
    if (std::any_of(send.cbegin(), send.cend(),
                    [](QChar c) { return paragraph_break(c.unicode()); }))
        return QStringLiteral("\"send\" is one line: it is sent like a typed command");
    return {};
}

Trigger Trigger::from_json(const QJsonObject& object, QString& wrong) {
    Trigger trigger;
    const JsonMembers members{object, wrong};
    trigger.pattern = members.text("pattern");
    trigger.regular_expression = members.flag("regular_expression", false);
    trigger.match_case = members.flag("match_case", false);
    trigger.on = members.flag("on", true);
    trigger.send = members.text("send");
    trigger.alert = members.flag("alert", false);
    trigger.mark = members.text("mark");
    const QJsonValue cooldown = object.value(QLatin1String("cooldown_ms"));
    // A missing member leaves the cooldown at 0; a null is not missing and is refused as no
    // number.
    if (!cooldown.isUndefined()) {
        const double ms = cooldown.toDouble(-1);
        // The range is tested before int(ms), so the conversion cannot overflow. 1.5 becomes 1,
        // which differs, and is refused.
        if (!cooldown.isDouble() || ms < 0 || ms > max_cooldown_ms || ms != int(ms))
            wrong = QStringLiteral("\"cooldown_ms\" is a whole number of milliseconds from 0 "
                                   "to %1")
                        .arg(max_cooldown_ms);
        else
            trigger.cooldown_ms = int(ms);
    }
    return trigger;
}

QByteArray Trigger::encode(const std::vector<Trigger>& triggers) {
    QJsonArray items;
    for (const Trigger& trigger : triggers) {
        QJsonObject item{
            {QStringLiteral("pattern"), trigger.pattern},
            {QStringLiteral("regular_expression"), trigger.regular_expression},
            {QStringLiteral("match_case"), trigger.match_case},
            {QStringLiteral("on"), trigger.on},
            {QStringLiteral("send"), trigger.send},
            {QStringLiteral("alert"), trigger.alert},
        };
        // Left out when empty, as the cooldown is when 0: reading the file gives the same defaults
        // back.
        if (!trigger.mark.isEmpty())
            item.insert(QStringLiteral("mark"), trigger.mark);
        if (trigger.cooldown_ms > 0)
            item.insert(QStringLiteral("cooldown_ms"), trigger.cooldown_ms);
        items.append(item);
    }
    return JsonList::encode(items);
}

} // namespace velqor
