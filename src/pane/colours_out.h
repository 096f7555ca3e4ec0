// The device's colours outside the pane: for assistive technology, each colour run of the pane
// as a text attribute ("color:rgb(r,g,b);", the way Qt reports a text edit's character
// formats), and for the clipboard, HTML with the colours beside the plain text. The colours
// live in the layout's run table, not in the document's formats, so Qt's own text edit
// interface and copy would find none.
#pragma once

#include <QColor>

class QMimeData;
class QTextCursor;
class QTextEdit;

namespace velqor {

class CaptureLayout;

// Makes assistive technology see `pane`, whose document a CaptureLayout lays out, through an
// interface that reports the runs' colours, also when Qt made it one of its own already (setting
// a widget's accessible name does).
void make_pane_accessible(QTextEdit* pane);

// What a copy of `selection` puts on the clipboard: "text/plain" as a QTextEdit's copy gives it,
// and "text/html", the same text in a <pre> in the pane's `default_color` on its `background`,
// with each run of another colour in a <span style="color:#rrggbb">. Both are made when first
// asked for; the text and its colours are taken now.
QMimeData* coloured_copy(const QTextCursor& selection, const CaptureLayout& layout,
                         const QColor& default_color, const QColor& background);

} // namespace velqor
