// A trigger: when the device's output matches its pattern, the program answers as the user
// would (a line sent like a typed command), and may call for attention or note the moment. The
// triggers are kept in the storage folder as "triggers.json":
//   [ { "pattern": "login: ", "regular_expression": false, "match_case": false, "on": true,
//       "send": "root", "alert": false, "mark": "", "cooldown_ms": 0 } ]
// Only "pattern" is required; the others default to the values shown. An empty "send" sends
// nothing; "cooldown_ms" is the least time between two firings of the trigger.
#pragma once

#include "files/json_list.h"
#include "patterns/user_pattern.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace velqor {

struct Trigger {
    QString pattern;
    bool regular_expression = false;
    bool match_case = false;
    bool on = true;
    QString send;
    bool alert = false;
    QString mark;
    int cooldown_ms = 0;

    friend bool operator==(const Trigger&, const Trigger&) = default;

    static constexpr const char* file_name = "triggers.json";
    static constexpr int max_cooldown_ms = 24 * 3600 * 1000;
    // Each is tried on every line the device sends: a file with more is not used.
    static constexpr std::size_t max_count = 200;
    static QString too_many();

    // The pattern as it is matched (a text is matched as it is; step-limited either way).
    UserPattern compiled() const;

    // What is wrong with the trigger (no pattern, an invalid regular expression and where, a
    // line break in what it sends), or an empty text.
    QString problem() const;

    static constexpr const char* expected = "expected a trigger { \"pattern\": ..., ... }";
    // A trigger as the file holds it; `wrong` tells of a member of the wrong kind.
    static Trigger from_json(const QJsonObject& object, QString& wrong);
    // The file's triggers: LoadedList<Trigger>::read(path). The file's content for `triggers`:
    static QByteArray encode(const std::vector<Trigger>& triggers);
};

} // namespace velqor
