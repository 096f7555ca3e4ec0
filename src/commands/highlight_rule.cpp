/*
 * Turns highlight rules into JSON and back, and tells whether a rule can be used. Reading doesn't
 * stop at a bad member: it reports through `wrong` and still returns a rule, so the caller has to
 * look at `wrong` first. Whether the pattern itself is usable is left to problem().
 */
#include "commands/highlight_rule.h"

#include <QJsonObject>
#include <QRegularExpression>

namespace velqor {

HighlightRule HighlightRule::from_json(const QJsonObject& object, QString& wrong) {
    HighlightRule rule;
    const JsonMembers members{object, wrong};
    rule.pattern = members.text("pattern");
    rule.regular_expression = members.flag("regular_expression", false);
    rule.match_case = members.flag("match_case", false);
    // The default goes through its own name, "#7a1f1f", so a missing colour passes the same check
    // as a written one.
    const QString color = members.text("color", rule.color.name());
    rule.color = QColor(color);
    // QColor also takes names such as "red"; those are valid colours but are refused here for
    // lacking the "#".
    if (!rule.color.isValid() || !color.startsWith(u'#'))
        wrong = QStringLiteral("\"color\" is written #rrggbb");
    const QString target = members.text("color_target", QStringLiteral("background"));
    if (target != QLatin1String("background") && target != QLatin1String("text"))
        wrong = QStringLiteral("\"color_target\" is \"background\" or \"text\"");
    // An unknown target is reported above and leaves the rule colouring the background.
    rule.color_text = target == QLatin1String("text");
    rule.whole_line = members.flag("whole_line", true);
    rule.alert = members.flag("alert", false);
    rule.on = members.flag("on", true);
    return rule;
}

QString HighlightRule::problem() const {
    if (pattern.isEmpty())
        return QStringLiteral("a rule needs a pattern");
    // Plain text needs no such check, since the matcher escapes it before compiling.
    if (regular_expression) {
        const QRegularExpression expression(pattern);
        if (!expression.isValid()) {
            // The offset counts from 0 and the message from 1, so an error at offset 4 is reported
            // at character 5.
            return QStringLiteral("invalid regular expression \"%1\": %2 at character %3")
                .arg(pattern, expression.errorString())
                .arg(expression.patternErrorOffset() + 1);
        }
    }
    return {};
}

QByteArray HighlightRule::encode(const std::vector<HighlightRule>& rules) {
    QJsonArray items;
    for (const HighlightRule& rule : rules) {
        // Members at their default are written too, so a saved rule keeps its meaning if a default
        // changes. The names and the two target words must stay those from_json reads.
        items.append(QJsonObject{
            {QStringLiteral("pattern"), rule.pattern},
            {QStringLiteral("regular_expression"), rule.regular_expression},
            {QStringLiteral("match_case"), rule.match_case},
            {QStringLiteral("color"), rule.color.name()},
            {QStringLiteral("color_target"),
             rule.color_text ? QStringLiteral("text") : QStringLiteral("background")},
            {QStringLiteral("whole_line"), rule.whole_line},
            {QStringLiteral("alert"), rule.alert},
            {QStringLiteral("on"), rule.on},
        });
    }
    return JsonList::encode(items);
}

} // namespace velqor
