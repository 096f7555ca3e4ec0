// A command button the user defines: a label and the command lines it sends, in order. The
// buttons are kept in the storage folder as "command_buttons.json":
//   [ { "label": "Reboot", "commands": ["debug null", "reboot"] } ]
#pragma once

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

    struct Loaded {
        std::vector<UserButton> buttons;
        QString problem; // empty, or the file's name, the line and what is wrong there
    };
    // The buttons of a file's content; on a problem, none.
    static Loaded parse(const QByteArray& content);
    // The buttons of the file at `path`; a missing file has none.
    static Loaded read(const QString& path);
    // The file's content for `buttons`.
    static QByteArray encode(const std::vector<UserButton>& buttons);
};

} // namespace velqor
