// Time stamps of the pane's lines (View ▸ Time Stamps): the local time a line's first byte
// arrived, "HH:MM:SS.mmm ". The pane keeps them beside the text (see CaptureLayout) and draws
// them in a gutter; Save, Copy and the session log write them in front of each line.
#pragma once

#include <QString>

namespace velqor {

// The stamp for the moment `msecs_since_epoch`, in local time: "14:03:22.517 ".
QString line_stamp(qint64 msecs_since_epoch);

} // namespace velqor
