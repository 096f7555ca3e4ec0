// The capture as a standalone HTML page (File ▸ Export as HTML…): the pane's background and
// default text colour, the device's colours from the layout's run table, a monospace font, the
// text escaped and its line breaks kept. The page is made piece by piece, so a capture of
// hundreds of megabytes is never held as HTML in memory.
#pragma once

#include <QColor>
#include <QString>
#include <QStringView>

#include <functional>

class QTextBlock;
class QTextDocument;

namespace velqor {

class CaptureLayout;

// Appends `text` to `html` as text of an HTML page: "<", ">", "&" and '"' as references, line
// breaks as "\n" (a no-break space as a blank), as Save writes them; a control character (other
// than a tab) as its visible symbol from the Control Pictures block (ESC as U+241B), a C1
// control and a lone surrogate as U+FFFD.
void append_html_text(QString& html, QStringView text);

class HtmlExport {
public:
    // What goes in front of a line (plain text, drawn in the default colour), given its
    // paragraph; the export asks for it at the start of every line it holds from its beginning.
    using LinePrefix = std::function<QString(const QTextBlock&)>;

    // The text of `document` (laid out by `layout`, which has its colours) from position
    // `start` to `end`; `title` is the page's title.
    HtmlExport(const QTextDocument& document, const CaptureLayout& layout, int start, int end,
               const QColor& text_colour, const QColor& background, const QString& title,
               LinePrefix prefix = {});

    // Appends the next piece of the page to `html`: the head first, then about `chars`
    // characters of the text (at least one), the end of the page last. False once all is out.
    bool next(QString& html, int chars);
    // How far it got: a position between start and end.
    int position() const { return position_; }

private:
    void open_colour(const QColor& colour, QString& html);
    void close_colour(QString& html);

    const QTextDocument& document_;
    const CaptureLayout& layout_;
    int start_;
    int end_;
    QColor text_colour_;
    QColor background_;
    QString title_;
    LinePrefix prefix_;
    enum class Stage { head, text, tail, done };
    Stage stage_ = Stage::head;
    int position_;
    QColor open_;         // the colour of the <span> open now, if one is
    QString line_;        // the text of the paragraph being written
    int line_start_ = -1; // where that paragraph starts
};

} // namespace velqor
