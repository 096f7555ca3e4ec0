/*
 * Converts command buttons to and from JSON and checks that they can be used. from_json reports
 * only command entries of the wrong kind; what else may be missing is left to problem(), which
 * JsonList::take calls next.
 */
#include "commands/user_button.h"

#include <QJsonObject>

namespace velqor {

UserButton UserButton::from_json(const QJsonObject& object, QString& wrong) {
    UserButton button;
    // A missing label, or one that is not a string, becomes an empty text, which problem() turns
    // down. In the same way, commands that are not an array become an empty list.
    button.label = object.value(QLatin1String("label")).toString();
    for (const auto& command : object.value(QLatin1String("commands")).toArray()) {
        if (!command.isString())
            wrong = QStringLiteral("a command line is a text in quotes");
        button.commands.append(command.toString());
    }
    return button;
}

QString UserButton::problem() const {
    if (label.trimmed().isEmpty())
        return QStringLiteral("a button needs a label");
    if (commands.isEmpty())
        return QStringLiteral("a button needs at least one command line");
    for (const QString& command : commands) {
        // Only line breaks are refused; an empty command passes.
        if (command.contains(u'\n') || command.contains(u'\r'))
            return QStringLiteral("a command line holds no line break");
    }
    return {};
}

QByteArray UserButton::encode(const std::vector<UserButton>& buttons) {
    QJsonArray items;
    for (const UserButton& button : buttons) {
        items.append(
            QJsonObject{{QStringLiteral("label"), button.label},
                        {QStringLiteral("commands"), QJsonArray::fromStringList(button.commands)}});
    }
    return JsonList::encode(items);
}

} // namespace velqor
