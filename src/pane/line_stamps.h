// Time stamps in front of the pane's lines (View ▸ Time Stamps): the local time a line's first
// byte arrived, "HH:MM:SS.mmm ", in dim grey. They are part of the text, so Save and the session
// log have them too.
#pragma once

#include <QString>
#include <QStringView>

namespace velqor {

// The stamp for the moment `msecs_since_epoch`, in local time: "14:03:22.517 ".
QString line_stamp(qint64 msecs_since_epoch);

// `text`, a chunk for the pane with its colour sequences, with `stamp` in dim grey in front of
// the first character of every line that has one; line breaks (CR LF, CR, LF, the paragraph and
// line separators) end a line. `at_line_start` tells whether the pane's text so far ends a line
// (or is empty): otherwise the chunk's first line goes on a line that was stamped when its
// first part arrived. Colours show as they would without the stamps.
QString stamp_lines(QStringView text, QStringView stamp, bool at_line_start);

} // namespace velqor
