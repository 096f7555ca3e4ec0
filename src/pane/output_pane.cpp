/*
 * Joins a QTextEdit to its view, layout, find and filter bars, and puts device text in it. Each
 * arriving chunk goes through append(), which either keeps the end in view or leaves the view
 * where it is, depending on following_; news_below_ and in_front_ decide whether the holding hint
 * shows. Reading the text out for Save and exporting it as HTML both fix the end of their range
 * first, then work through it in timer slices inside a nested event loop. While those loops run
 * the history limit is 0, since dropping old lines would shift the positions they go by, and the
 * old limit is put back afterwards.
 */
#include "pane/output_pane.h"

#include "files/text_files.h"
#include "pane/capture_layout.h"
#include "pane/colours_out.h"
#include "pane/filter_bar.h"
#include "pane/find_bar.h"
#include "pane/frame_limiter.h"
#include "pane/html_export.h"
#include "pane/line_stamps.h"
#include "pane/output_view.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

namespace velqor {

namespace {

// Keeps a dialog open against Esc and its close button: it closes when its work is done.
class KeepOpen : public QObject {
public:
    using QObject::QObject;
    // Returning true swallows the event before the dialog sees it. Other keys and events pass
    // through, so the dialog still paints and updates.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Close)
            return !closing;
        if (event->type() == QEvent::KeyPress)
            return static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape;
        return false;
    }
    // Set once the work is done; from then on a Close event gets through.
    bool closing = false;
};

} // namespace

// The order of the members matters here: view_ is declared before filter_bar_, whose construction
// already needs the view's layout.
OutputPane::OutputPane(QTextEdit* pane, const QColor& default_color, const QFont& fixed_font,
                       QObject* parent)
    : QObject(parent), pane_(pane), default_color_(default_color),
      view_(std::make_unique<OutputView>(pane, default_color, fixed_font)),
      find_bar_(new FindBar(pane, pane->parentWidget())),
      filter_bar_(new FilterBar(view_->layout(), pane->parentWidget())),
      holding_hint_(new QLabel(QStringLiteral("Holding — new output below"), pane->window())),
      frame_limiter_(std::make_unique<FrameLimiter>(pane->window())) {
    // The colours reach assistive technology and the clipboard (see colours_out.h): the
    // pane's own interface, and Copy from the keys and from the context menu.
    make_pane_accessible(pane_);
    pane_->installEventFilter(this);
    // With this policy Qt emits customContextMenuRequested instead of opening the text edit's own
    // menu, whose Copy would not go through copy().
    pane_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(pane_, &QWidget::customContextMenuRequested, this, &OutputPane::show_context_menu);
    holding_hint_->setAccessibleName(QStringLiteral("Holding"));
    // Apart from the status bar's message, which runs up to it.
    holding_hint_->setContentsMargins(16, 0, 4, 0);
    holding_hint_->hide();
    connect(find_bar_, &FindBar::marks_changed, view_->layout(), &CaptureLayout::set_highlight);
    // A match may lie far above the end. If following stayed on, the next chunk would pull the
    // view away from it.
    connect(find_bar_, &FindBar::showing_match, this, [this] { set_following(false); });
    connect(filter_bar_, &FilterBar::closed, pane_, [this] { pane_->setFocus(); });
    // Esc in the pane closes the bars too (in a bar, the bar's own Esc closes it).
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), pane_);
    // The shortcut answers only while the pane or a child of it has the focus, so it does not
    // compete with the Esc of a bar.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [this] {
        if (!find_bar_->isHidden())
            find_bar_->close_bar();
        if (!filter_bar_->isHidden())
            filter_bar_->close_bar();
    });
    // Lines hidden or shown again change what the end is: while following, keep it in view.
    // (Queued: the layout reports from within the document's edits.)
    connect(
        view_->layout(), &CaptureLayout::filter_changed, this,
        [this] {
            // Read when the queued call is delivered, not when the filter changed: if following
            // was turned off in between, the view stays put.
            if (following_)
                view_->move_to_end();
        },
        Qt::QueuedConnection);
}

// The hint lives in the window's status bar: it goes with the pane (a closed session's pane),
// unless the window took it along already.
OutputPane::~OutputPane() {
    // The QPointer is null if the window has already deleted the label, and deleting null does
    // nothing.
    delete holding_hint_.data();
}

void OutputPane::append(const OutputChunk& chunk, QString* added) {
    if (following_ && view_->at_end()) {
        // A device printing a line at a time sends a chunk per line: the cursor, at the end,
        // moves with the text inserted there, so only the view follows it (moving the cursor
        // measures and repaints it twice more).
        view_->insert(chunk, added);
        view_->show_cursor();
    } else if (following_) {
        // insert() writes at the pane's own cursor. Without this move the chunk would land in the
        // middle of the text, or replace what the user has selected.
        view_->move_to_end();
        view_->insert(chunk, added);
        view_->move_to_end();
    } else {
        // This path uses a cursor of its own at the end of the document, so the user's cursor and
        // selection are not touched, and it sets the scroll bars back afterwards.
        view_->append_in_place(chunk, added);
        // Noted even when the pane is behind others and the hint stays hidden: set_in_front()
        // shows the hint from it later.
        news_below_ = true;
        holding_hint_->setVisible(in_front_);
    }
}

void OutputPane::append(QStringView text, const QList<LineArrival>& arrivals, QString* added) {
    append(styled_chunk(text, arrivals), added);
}

void OutputPane::set_stamps_shown(bool on) {
    view_->layout()->set_stamps_shown(on);
}

void OutputPane::set_stamp_colour(const QColor& colour) {
    view_->layout()->set_stamp_colour(colour);
}

bool OutputPane::stamps_shown() const {
    return view_->layout()->stamps_shown();
}

void OutputPane::insert(QStringView text) {
    view_->insert(text);
}

void OutputPane::clear() {
    pane_->clear();
}

void OutputPane::copy() {
    const QTextCursor selection = pane_->textCursor();
    // Without a selection the clipboard keeps what it holds.
    if (!selection.hasSelection())
        return;
    const QColor background =
        pane_->viewport()->palette().color(pane_->viewport()->backgroundRole());
    // The clipboard takes ownership of the mime data.
    QGuiApplication::clipboard()->setMimeData(
        coloured_copy(selection, *view_->layout(), default_color_, background));
}

bool OutputPane::eventFilter(QObject* watched, QEvent* event) {
    if (watched == pane_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
        copy();
        // Stops the key here; otherwise the text edit would run its own copy as well and overwrite
        // the coloured one.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

// The pane's standard menu, its Copy copying the colours too.
void OutputPane::show_context_menu(const QPoint& position) {
    QMenu* menu = pane_->createStandardContextMenu();
    if (!menu)
        return;
    // The caller owns the standard menu, and popup() returns while it is still open, so the menu
    // has to delete itself on closing.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (auto* copy_action = menu->findChild<QAction*>(QStringLiteral("edit-copy"))) {
        // Cuts every receiver of the action, the text edit's own copy among them, so that one
        // click copies once.
        disconnect(copy_action, &QAction::triggered, nullptr, nullptr);
        connect(copy_action, &QAction::triggered, this, &OutputPane::copy);
    }
    menu->popup(pane_->viewport()->mapToGlobal(position));
}

QString OutputPane::plain_text() const {
    const QTextDocument* document = pane_->document();
    // characterCount() includes the document's last separator; OutputView::plain_text() cuts the
    // range back to leave it out.
    if (!stamps_shown())
        return OutputView::plain_text(*document, 0, document->characterCount());
    QString text;
    // 13 characters is the length of one stamp, as in "14:03:22.517 ". Rows that continue a line
    // get none, so this may reserve a little too much.
    text.reserve(document->characterCount() + 13 * document->blockCount());
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const bool continues = CaptureLayout::continues(block);
        // A long line is stored as several paragraphs. One split into two rows comes out as a
        // single line, with one stamp and no break between the rows.
        if (block != document->begin() && !continues)
            text += u'\n';
        if (const auto arrived = view_->layout()->stamp_of(block); arrived && !continues)
            text += line_stamp(*arrived);
        OutputView::append_as_plain_text(text, block.text());
    }
    return text;
}

QString OutputPane::take_plain_text() {
    QTextDocument* document = pane_->document();
    const int end = document->characterCount() - 1; // the text, without the last separator
    // Short captures are read in one go, without a dialog or a nested event loop.
    if (end <= live_text_chars)
        return plain_text();
    // Reading a few hundred megabytes takes seconds. Only text after `end` is added meanwhile
    // (the dialog is window-modal, so nothing clears the pane, and the history limit waits).
    const int limit = view_->history_limit();
    // The reader keeps plain character positions between slices. Lines dropped from the top would
    // shift the text under them, and parts would be skipped.
    view_->set_history_limit(0);
    QProgressDialog progress(QStringLiteral("Reading the output…"), QString(), 0, end,
                             pane_->window());
    progress.setWindowTitle(QStringLiteral("Save Output"));
    progress.setAccessibleName(QStringLiteral("Reading the output"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    // Left on, these two would reset and hide the dialog as soon as its value reached the maximum,
    // while the loop may still be running.
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    KeepOpen keep_open;
    progress.installEventFilter(&keep_open);
    progress.setValue(0);
    QString text;
    text.reserve(end);
    int position = 0; // where the next paragraph to read starts
    QEventLoop loop;
    QTimer slice;
    connect(&slice, &QTimer::timeout, &loop, [&] {
        QElapsedTimer clock;
        clock.start();
        // Looked up afresh in each slice, because the document may have been edited since the last
        // one. The position still holds, as edits come after `end`.
        QTextBlock block = document->findBlock(position);
        // A paragraph starting exactly at `end` counts too: for "ab" and a line break, `end` is 3
        // and the empty last paragraph starts at 3, which gives the text its final line break.
        for (int n = 1; block.isValid() && block.position() <= end; ++n) {
            // A line break before the paragraph, unless it continues a long line.
            if (block.position() > 0 && !CaptureLayout::continues(block))
                text += u'\n';
            const QString line = block.text();
            if (const auto arrived = view_->layout()->stamp_of(block);
                arrived && stamps_shown() && !CaptureLayout::continues(block))
                text += line_stamp(*arrived);
            // The last paragraph may have grown since `end` was taken. With `end` at 10 and the
            // paragraph at 8, only its first 2 characters are read, however long it is now.
            OutputView::append_as_plain_text(text, QStringView(line).left(end - block.position()));
            block = block.next();
            // The clock is read once per 256 paragraphs to keep it cheap; after 10 ms or more the
            // window gets its turn.
            if (n % 256 == 0 && clock.elapsed() >= 10)
                break;
        }
        // Stored before setValue(), which can process events itself when the dialog is modal. With
        // no paragraph left, `end` + 1 marks the reading as finished.
        position = block.isValid() ? block.position() : end + 1;
        if (position <= end)
            progress.setValue(position);
        else
            loop.quit();
    });
    // A zero interval runs a slice whenever the event loop has dealt with its waiting events.
    slice.start(0);
    loop.exec();
    keep_open.closing = true;
    // Only after the reading is done: this drops the lines that piled up over the limit at once.
    view_->set_history_limit(limit);
    return text;
}

bool OutputPane::empty() const {
    // Even an empty document has one character, its last paragraph separator.
    return pane_->document()->characterCount() <= 1;
}

// Keeps to the same rule as plain_text(): a stamp only at the start of a line, and nothing for a
// paragraph without an arrival time.
QString OutputPane::exported_line_prefix(const QTextBlock& block) const {
    if (!stamps_shown() || CaptureLayout::continues(block))
        return {};
    const auto arrived = view_->layout()->stamp_of(block);
    return arrived ? line_stamp(*arrived) : QString();
}

bool OutputPane::has_selection() const {
    return pane_->textCursor().hasSelection();
}

OutputPane::Export OutputPane::export_html(const QString& path, const QString& title, bool whole) {
    QTextDocument* document = pane_->document();
    QTextCursor selection = pane_->textCursor();
    // Clears the local copy of the cursor; the selection the user sees stays.
    if (whole)
        selection.clearSelection();
    const int start = selection.hasSelection() ? selection.selectionStart() : 0;
    const int end =
        selection.hasSelection() ? selection.selectionEnd() : document->characterCount() - 1;
    Export result;
    FileReplacement file(path);
    // Opened before any dialog appears, so a path that cannot be written fails straight away.
    result.failure = file.open();
    if (!result.failure.isEmpty())
        return result;
    const QColor background =
        pane_->viewport()->palette().color(pane_->viewport()->backgroundRole());
    HtmlExport page(*document, *view_->layout(), start, end, default_color_, background, title,
                    [this](const QTextBlock& block) { return exported_line_prefix(block); });
    QString html;
    // Writes the next slice; whether more is to come.
    auto write_slice = [&] {
        html.clear();
        const bool more = page.next(html, export_slice_chars);
        result.failure = file.write(html.toUtf8());
        // A failed write ends the export just as the last slice does; result.failure tells the two
        // apart.
        return more && result.failure.isEmpty();
    };
    // The first slice is written at once. If it holds the whole range, no dialog is shown.
    if (write_slice()) {
        // Only text after `end` is added meanwhile (the dialog is window-modal, so nothing
        // clears the pane, and the history limit waits).
        const int limit = view_->history_limit();
        view_->set_history_limit(0);
        QProgressDialog progress(QStringLiteral("Exporting the output as HTML…"), QString(), start,
                                 end, pane_->window());
        progress.setWindowTitle(QStringLiteral("Export as HTML"));
        progress.setAccessibleName(QStringLiteral("Exporting as HTML"));
        auto* cancel = new QPushButton(QStringLiteral("Cancel"), &progress);
        cancel->setAccessibleName(QStringLiteral("Cancel export"));
        progress.setCancelButton(cancel);
        progress.setWindowModality(Qt::WindowModal);
        progress.setMinimumDuration(0);
        progress.setAutoClose(false);
        progress.setAutoReset(false);
        progress.setValue(page.position());
        QEventLoop loop;
        connect(&progress, &QProgressDialog::canceled, &loop, [&] {
            result.cancelled = true;
            loop.quit();
        });
        QTimer slice;
        connect(&slice, &QTimer::timeout, &loop, [&] {
            // The dialog holds off the user, not other code that may clear the pane. If the text
            // now ends before `end`, the page's positions no longer fit, so this is checked before
            // each further slice.
            if (document->characterCount() - 1 < end) {
                result.failure = QStringLiteral("the output was cleared during the export");
                loop.quit();
            } else if (write_slice()) {
                progress.setValue(page.position());
            } else {
                loop.quit();
            }
        });
        slice.start(0);
        loop.exec();
        view_->set_history_limit(limit);
    }
    // Checked before the failure: a cancelled export is never committed, even if every slice had
    // been written by then.
    if (result.cancelled) {
        file.cancel();
        return result;
    }
    // The file is committed only if no slice failed; a failure of the commit itself is reported in
    // the same field.
    if (result.failure.isEmpty())
        result.failure = file.commit();
    return result;
}

QString OutputPane::shown_text(QStringView text) {
    return OutputView::shown_text(text);
}

void OutputPane::set_line_marks(
    std::function<void(QStringView, QList<QTextLayout::FormatRange>&)> marks) {
    view_->layout()->set_line_marks(std::move(marks));
}

void OutputPane::find() {
    find_bar_->open();
}

void OutputPane::filter() {
    filter_bar_->open();
}

bool OutputPane::line_hidden(int line) const {
    const QTextBlock block = pane_->document()->findBlockByNumber(line);
    // A number outside the document gives an invalid block, which counts as not hidden.
    return block.isValid() && view_->layout()->hidden_at(block.position());
}

void OutputPane::set_history_limit(int lines) {
    view_->set_history_limit(lines);
    // The view keeps the lines it shows in place when older ones go; while following, it is the
    // end that has to stay in view.
    if (following_)
        view_->move_to_end();
}

void OutputPane::set_following(bool on) {
    // The signal is sent on real changes only, so a menu check that is set from it and calls back
    // here does not go round in circles.
    if (on == following_)
        return;
    following_ = on;
    if (on) {
        news_below_ = false;
        holding_hint_->hide();
        view_->move_to_end();
    }
    emit following_changed(on);
}

void OutputPane::go_to_end() {
    // set_following(true) returns early when following is already on, so the jump is made
    // directly.
    if (following_)
        view_->move_to_end();
    else
        set_following(true);
}

void OutputPane::go_to_start() {
    // Comes first, or the next chunk would take the view back to the end.
    set_following(false);
    QTextCursor start = pane_->textCursor();
    start.movePosition(QTextCursor::Start);
    pane_->setTextCursor(start);
    // setTextCursor() scrolls just far enough to show the cursor; the scroll bars are set as well
    // to reach the very corner.
    pane_->verticalScrollBar()->setValue(pane_->verticalScrollBar()->minimum());
    pane_->horizontalScrollBar()->setValue(pane_->horizontalScrollBar()->minimum());
}

void OutputPane::zoom_in() {
    view_->zoom_in();
}

void OutputPane::zoom_out() {
    view_->zoom_out();
}

void OutputPane::actual_size() {
    view_->actual_size();
}

int OutputPane::zoom_steps() const {
    return view_->zoom_steps();
}

void OutputPane::set_zoom_steps(int steps) {
    view_->set_zoom_steps(steps);
}

void OutputPane::set_in_front(bool on) {
    in_front_ = on;
    // Output that arrived while the pane was held behind others shows its hint now; going to the
    // back hides the hint but keeps news_below_.
    holding_hint_->setVisible(on && news_below_);
}

} // namespace velqor
