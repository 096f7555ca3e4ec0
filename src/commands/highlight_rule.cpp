#include "commands/highlight_rule.h"

#include <QJsonObject>
#include <QRegularExpression>

namespace velqor {

HighlightRule HighlightRule::from_json(const QJsonObject& object, QString& wrong) {
    HighlightRule rule;
    const auto text = [&](const char* key, const QString& fallback) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (value.isUndefined())
            return fallback;
        if (!value.isString())
            wrong = QStringLiteral("\"%1\" is a text in quotes").arg(QLatin1String(key));
        return value.toString();
    };
    const auto flag = [&](const char* key, bool fallback) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (value.isUndefined())
            return fallback;
        if (!value.isBool())
            wrong = QStringLiteral("\"%1\" is true or false").arg(QLatin1String(key));
        return value.toBool();
    };
    rule.pattern = text("pattern", QString());
    rule.regular_expression = flag("regular_expression", false);
    rule.match_case = flag("match_case", false);
    const QString color = text("color", rule.color.name());
    rule.color = QColor(color);
    if (!rule.color.isValid() || !color.startsWith(u'#'))
        wrong = QStringLiteral("\"color\" is written #rrggbb");
    const QString target = text("color_target", QStringLiteral("background"));
    if (target != QLatin1String("background") && target != QLatin1String("text"))
        wrong = QStringLiteral("\"color_target\" is \"background\" or \"text\"");
    rule.color_text = target == QLatin1String("text");
    rule.whole_line = flag("whole_line", true);
    rule.alert = flag("alert", false);
    rule.on = flag("on", true);
    return rule;
}

QString HighlightRule::problem() const {
    if (pattern.isEmpty())
        return QStringLiteral("a rule needs a pattern");
    if (regular_expression) {
        const QRegularExpression expression(pattern);
        if (!expression.isValid()) {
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
