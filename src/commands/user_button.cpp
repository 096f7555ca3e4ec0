#include "commands/user_button.h"

#include "commands/json_list.h"

#include <QJsonObject>

namespace velqor {

namespace {

const QString name = QString::fromLatin1(UserButton::file_name);

UserButton from_json(const QJsonObject& object, QString& wrong) {
    UserButton button;
    button.label = object.value(QLatin1String("label")).toString();
    for (const auto& command : object.value(QLatin1String("commands")).toArray()) {
        if (!command.isString())
            wrong = QStringLiteral("a command line is a text in quotes");
        button.commands.append(command.toString());
    }
    return button;
}

UserButton::Loaded take(JsonList list) {
    UserButton::Loaded loaded;
    loaded.buttons = list.take<UserButton>(
        from_json, name,
        QStringLiteral("expected a button { \"label\": ..., \"commands\": [...] }"));
    loaded.problem = list.problem;
    return loaded;
}

} // namespace

QString UserButton::problem() const {
    if (label.trimmed().isEmpty())
        return QStringLiteral("a button needs a label");
    if (commands.isEmpty())
        return QStringLiteral("a button needs at least one command line");
    for (const QString& command : commands) {
        if (command.contains(u'\n') || command.contains(u'\r'))
            return QStringLiteral("a command line holds no line break");
    }
    return {};
}

UserButton::Loaded UserButton::parse(const QByteArray& content) {
    return take(JsonList::parse(content, name));
}

UserButton::Loaded UserButton::read(const QString& path) {
    return take(JsonList::read(path));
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
