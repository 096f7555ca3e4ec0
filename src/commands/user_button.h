// A command button the user defines: a label and the command lines it sends, in order. The
// buttons are kept in the storage folder as "command_buttons.json":
//   [ { "label": "Reboot", "commands": ["debug null", "reboot"] } ]
#pragma once

#include "files/json_list.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace velqor {

struct UserButton {
    QString label;
    QStringList commands; // at least one; a line may be empty (it sends CR LF)

    friend bool operator==(const UserButton&, const UserButton&) = default;

    static constexpr const char* file_name = "command_buttons.json";

    // What is wrong with the button, or an empty text.
    QString problem() const;

    static constexpr const char* expected =
        "expected a button { \"label\": ..., \"commands\": [...] }";
    // A button as the file holds it; `wrong` tells of a member of the wrong kind.
    static UserButton from_json(const QJsonObject& object, QString& wrong);
    // The file's buttons: LoadedList<UserButton>::read(path).
    // The file's content for `buttons`.
    static QByteArray encode(const std::vector<UserButton>& buttons);
};

} // namespace velqor
