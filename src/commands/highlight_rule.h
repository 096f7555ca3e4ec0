// A rule that colours the lines of the capture that contain a text or match a regular
// expression, and may call for attention when such a line arrives. The rules are kept in the
// storage folder as "highlight_rules.json":
//   [ { "pattern": "ERROR", "regular_expression": false, "match_case": false,
//       "color": "#7a1f1f", "color_target": "background", "whole_line": true,
//       "alert": true, "on": true } ]
// Only "pattern" is required; the others default to the values shown, "alert" to false.
#pragma once

#include "files/json_list.h"

#include <QByteArray>
#include <QColor>
#include <QString>

#include <vector>

namespace velqor {

struct HighlightRule {
    QString pattern;
    bool regular_expression = false;
    bool match_case = false;
    QColor color{0x7a, 0x1f, 0x1f};
    bool color_text = false; // the text's colour rather than the background's
    bool whole_line = true;  // the whole line rather than the matches only
    bool alert = false;
    bool on = true;

    friend bool operator==(const HighlightRule&, const HighlightRule&) = default;

    static constexpr const char* file_name = "highlight_rules.json";

    // What is wrong with the rule (an empty pattern, an invalid regular expression and where),
    // or an empty text.
    QString problem() const;

    static constexpr const char* expected = "expected a rule { \"pattern\": ..., ... }";
    // A rule as the file holds it; `wrong` tells of a member of the wrong kind.
    static HighlightRule from_json(const QJsonObject& object, QString& wrong);
    // The file's rules: LoadedList<HighlightRule>::read(path).
    // The file's content for `rules`.
    static QByteArray encode(const std::vector<HighlightRule>& rules);
};

} // namespace velqor
