// Reading a long capture in the window: the find bar, Follow Output, the fixed-width font and
// the zoom steps.
#include "pane/capture_search.h"
#include "pane/find_bar.h"
#include "support.h"
#include "window/velqor_debug_window.h"
#include "window_driver.h"

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include <memory>

using namespace Qt::StringLiterals;
using Window = VelqorDebugLoggingToolWindow;

namespace {

// Saves a grab for a person to look at, when VELQOR_GRAB_DIR names a folder.
void save_grab(QWidget* widget, const QString& name) {
    if (const QString dir = qEnvironmentVariable("VELQOR_GRAB_DIR"); !dir.isEmpty())
        widget->grab().save(QDir(dir).filePath(name));
}

bool has_colour(const QImage& image, const QColor& colour) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).rgb() == colour.rgb())
                return true;
    return false;
}

// Counts the paint events `widget` gets.
struct PaintCounter : QObject {
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
    int count = 0;
};

struct Fixture {
    PrivateStorage storage;
    ModalWatcher modals;
    std::unique_ptr<Window> window = std::make_unique<Window>();
    Window& w = *window;
    // Output reaches the window through its handler of the worker's output
    // (driver.window().on_output_received), as a device's would: no device is needed.
    WindowDriver driver{w};

    Fixture() {
        w.resize(800, 600);
        QVERIFY(driver.show());
    }
    void find(const QString& text) {
        driver.trigger(u"find_action"_s);
        driver.find_bar()->field->setText(text);
    }
    bool wait_searched() {
        return wait_until([&] { return driver.find_bar()->search().complete(); });
    }
    QString count() const { return driver.find_bar()->count_label->text(); }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(driver.find_bar()->field, key, modifiers);
        QApplication::processEvents();
    }
    QString selected() const { return driver.output_view()->textCursor().selectedText(); }
    int selected_line() const { return driver.output_view()->textCursor().blockNumber(); }
    QScrollBar* bar() const { return driver.output_view()->verticalScrollBar(); }
    bool end_in_view() const {
        QTextCursor end(driver.output_view()->document());
        end.movePosition(QTextCursor::End);
        return driver.output_view()->viewport()->rect().contains(
            driver.output_view()->cursorRect(end));
    }
};

} // namespace

class TestReading : public QObject {
    Q_OBJECT

private slots:
    void find_counts_steps_and_wraps() {
        Fixture f;
        // All in view: lines 0, 5, 10; "ERROR" 0, 10.
        f.driver.window().on_output_received(numbered_lines(15));
        QVERIFY(f.driver.find_bar()->isHidden());
        QTest::keyClick(&f.w, Qt::Key_F, Qt::ControlModifier); // Edit ▸ Find
        QVERIFY(f.driver.find_bar()->isVisible());
        QVERIFY(f.driver.find_bar()->field->hasFocus());
        QTest::keyClicks(f.driver.find_bar()->field, u"error"_s);
        QVERIFY(f.wait_searched());
        QCOMPARE(f.count(), u"1 of 3"_s);
        QCOMPARE(f.selected(), u"ERROR"_s);
        QCOMPARE(f.selected_line(), 0);

        struct Step {
            Qt::KeyboardModifiers modifiers;
            QString count;
            int line;
        };
        const Step steps[] = {
            {Qt::NoModifier, u"2 of 3"_s, 5},     // Enter: next
            {Qt::ShiftModifier, u"1 of 3"_s, 0},  // Shift+Enter: previous
            {Qt::ShiftModifier, u"3 of 3"_s, 10}, // wraps to the last
            {Qt::NoModifier, u"1 of 3"_s, 0},     // and back to the first
        };
        for (const Step& step : steps) {
            f.key(Qt::Key_Return, step.modifiers);
            QCOMPARE(f.count(), step.count);
            QCOMPARE(f.selected_line(), step.line);
        }
        QTest::mouseClick(f.driver.find_bar()->next_button, Qt::LeftButton);
        QCOMPARE(f.count(), u"2 of 3"_s);
        QTest::mouseClick(f.driver.find_bar()->previous_button, Qt::LeftButton);
        QCOMPARE(f.count(), u"1 of 3"_s);

        f.driver.find_bar()->match_case->setChecked(true);
        QVERIFY(f.wait_searched());
        QCOMPARE(f.count(), u"No matches"_s);
        f.driver.find_bar()->field->setText(u"ERROR"_s);
        QVERIFY(f.wait_searched());
        QCOMPARE(f.count(), u"1 of 2"_s);
        QCOMPARE(f.selected(), u"ERROR"_s);

        f.key(Qt::Key_Escape);
        QVERIFY(f.driver.find_bar()->isHidden());
        QVERIFY(f.driver.find_bar()->search().needle().isEmpty());
    }

    void find_starts_where_the_user_reads() {
        Fixture f;
        f.driver.window().on_output_received(numbered_lines(400));
        f.driver.set_checked(u"follow_output_action"_s, false);
        f.bar()->setValue(f.bar()->maximum() / 2);
        const int top_line = f.driver.output_view()->cursorForPosition(QPoint(0, 0)).blockNumber();
        f.find(u"error"_s);
        QVERIFY(f.wait_searched());
        QVERIFY2(f.selected_line() >= top_line && f.selected_line() < top_line + 5,
                 qPrintable(u"%1 from %2"_s.arg(f.selected_line()).arg(top_line)));
    }

    void arriving_text_and_clear_keep_the_count_right() {
        Fixture f;
        f.driver.window().on_output_received(numbered_lines(100));
        f.bar()->setValue(0); // the first match from the top of the view on is the first
        f.find(u"error"_s);
        QVERIFY(f.wait_searched());
        QCOMPARE(f.count(), u"1 of 20"_s);
        f.key(Qt::Key_Return);
        QCOMPARE(f.count(), u"2 of 20"_s);

        // More lines, and a match split between two chunks: counted once, the current one kept.
        f.driver.window().on_output_received(numbered_lines(100, 100) + u"tail ER"_s);
        f.driver.window().on_output_received(u"ROR end\n"_s);
        QVERIFY(f.wait_searched());
        QCOMPARE(f.count(), u"2 of 41"_s);
        QCOMPARE(f.selected(), u"Error"_s);

        // A zoom step or a width change keeps the count and the current match.
        f.driver.trigger(u"zoom_in_action"_s);
        f.w.resize(700, 600);
        QVERIFY(f.wait_searched());
        QCOMPARE(f.count(), u"2 of 41"_s);
        f.driver.trigger(u"actual_size_action"_s);

        // Clear closes nothing but resets the count; new text is searched again.
        f.driver.click_clear();
        QVERIFY(f.wait_searched());
        QVERIFY(f.driver.find_bar()->isVisible());
        QCOMPARE(f.count(), u"No matches"_s);
        f.driver.window().on_output_received(numbered_lines(10));
        QVERIFY(f.wait_searched());
        QCOMPARE(f.count(), u"1 of 2"_s);
    }

    // "Regular expression": matches of any length are counted, selected and marked; an
    // invalid expression says why and marks nothing.
    void find_with_a_regular_expression() {
        Fixture f;
        // "Error" on 5, 15, 25; "ERROR" on 0, 10, 20.
        f.driver.window().on_output_received(numbered_lines(30));
        velqor::FindBar* bar = f.driver.find_bar();
        bar->regular_expression->setChecked(true);
        f.find(u"line 000[12]5 err?or"_s);
        QVERIFY(f.wait_searched());
        QCOMPARE(f.count(), u"1 of 2"_s);
        QCOMPARE(f.selected(), u"line 00015 Error"_s);
        f.key(Qt::Key_Return);
        QCOMPARE(f.selected(), u"line 00025 Error"_s);
        QVERIFY(has_colour(f.driver.output_view()->viewport()->grab().toImage(),
                           QColor(0x5c, 0x4b, 0x1a))); // the other match, marked
        bar->match_case->setChecked(true);
        QVERIFY(f.wait_searched());
        QCOMPARE(f.count(), u"No matches"_s);
        bar->field->setText(u"E[A-Z]+R\\b|x*"_s); // empty matches of x* are left out
        QVERIFY(f.wait_searched());
        QVERIFY2(f.count().endsWith(u" of 3"_s), qPrintable(f.count())); // from the view on
        QCOMPARE(f.selected(), u"ERROR"_s);

        bar->field->setText(u"line (0"_s);
        QVERIFY(f.wait_searched());
        QCOMPARE(f.count(), u"Invalid: missing closing parenthesis at 8"_s);
        const QImage invalid = f.driver.output_view()->viewport()->grab().toImage();
        QVERIFY(!has_colour(invalid, QColor(0x5c, 0x4b, 0x1a)));
        QVERIFY(!has_colour(invalid, QColor(0xe5, 0xc0, 0x7b)));
        // Without the option the same text is plain text again.
        bar->regular_expression->setChecked(false);
        QVERIFY(f.wait_searched());
        QCOMPARE(f.count(), u"No matches"_s);
        bar->field->setText(u"ERROR"_s);
        QVERIFY(f.wait_searched());
        QVERIFY2(f.count().endsWith(u" of 3"_s), qPrintable(f.count())); // from the view on
        QCOMPARE(f.selected(), u"ERROR"_s);
    }

    void a_long_history_is_searched_in_slices() {
        // 300000 lines: far more than one slice of the search can go through.
        QTextDocument document;
        document.setPlainText(numbered_lines(300000));
        velqor::CaptureSearch search(&document);
        int changes = 0;
        connect(&search, &velqor::CaptureSearch::changed, [&] { ++changes; });
        search.start(u"error"_s, Qt::CaseInsensitive, 0);
        QVERIFY(!search.complete());
        QCoreApplication::processEvents(); // one slice
        QVERIFY(!search.complete());
        QVERIFY(!search.matches().empty()); // the first match is there before the count
        QCOMPARE(search.current(), 0);
        QVERIFY(wait_until([&] { return search.complete(); }, 60000));
        QCOMPARE(search.matches().size(), std::size_t(60000));
        QVERIFY(changes > 2);
        QCOMPARE(search.count_text(), u"1 of 60000"_s);
    }

    void matches_are_marked_in_the_pane() {
        Fixture f;
        f.driver.window().on_output_received(numbered_lines(30));
        f.find(u"error"_s);
        QVERIFY(f.wait_searched());
        const QImage marked = f.driver.output_view()->viewport()->grab().toImage();
        QVERIFY(has_colour(marked, QColor(0x5c, 0x4b, 0x1a))); // every match
        QVERIFY(has_colour(marked, QColor(0xe5, 0xc0, 0x7b))); // the current one
        save_grab(&f.w, u"velqor_find_window.png"_s);

        // A pattern with no match: no marks and no selection are left of the one before.
        f.driver.find_bar()->field->setText(u"no such text"_s);
        QVERIFY(f.wait_searched());
        QCOMPARE(f.count(), u"No matches"_s);
        const QImage none = f.driver.output_view()->viewport()->grab().toImage();
        QVERIFY(!has_colour(none, QColor(0x5c, 0x4b, 0x1a)));
        QVERIFY(!has_colour(none, QColor(0xe5, 0xc0, 0x7b)));
        QCOMPARE(f.selected(), QString());
        f.driver.find_bar()->field->setText(u"error"_s);
        QVERIFY(f.wait_searched());

        f.driver.find_bar()->close_button->click();
        const QImage plain = f.driver.output_view()->viewport()->grab().toImage();
        QVERIFY(!has_colour(plain, QColor(0x5c, 0x4b, 0x1a)));
        QVERIFY(!has_colour(plain, QColor(0xe5, 0xc0, 0x7b)));
    }

    void follow_output_holds_the_view_and_selection() {
        Fixture f;
        QVERIFY(f.driver.checked(u"follow_output_action"_s));
        f.driver.window().on_output_received(numbered_lines(300));
        QVERIFY(f.end_in_view()); // following

        f.driver.set_checked(u"follow_output_action"_s, false);
        QTextCursor selection(f.driver.output_view()->document());
        selection.setPosition(10);
        selection.setPosition(30, QTextCursor::KeepAnchor);
        f.driver.output_view()->setTextCursor(selection);
        f.bar()->setValue(f.bar()->maximum() / 3); // scrolled away from the selection
        const int top = f.bar()->value();
        const QString selected = f.selected();
        QVERIFY(!f.driver.holding_hint()->isVisible());

        for (int i = 0; i < 20; ++i)
            f.driver.window().on_output_received(numbered_lines(50, 300 + i * 50));
        QApplication::processEvents();
        QCOMPARE(f.bar()->value(), top);
        QVERIFY(!f.end_in_view());
        QCOMPARE(f.selected(), selected);
        QVERIFY(f.driver.output_view()->toPlainText().endsWith(u"line 01299  status ok\n"_s));
        QVERIFY(f.driver.holding_hint()->isVisible());
        QCOMPARE(f.driver.holding_hint()->text(), u"Holding — new output below"_s);
        QCOMPARE(f.driver.status(), QString()); // the status line is untouched
        save_grab(&f.w, u"velqor_holding.png"_s);

        // Ctrl+End: following again, at the end.
        QTest::keyClick(&f.w, Qt::Key_End, Qt::ControlModifier);
        QVERIFY(f.driver.checked(u"follow_output_action"_s));
        QVERIFY(f.end_in_view());
        QVERIFY(!f.driver.holding_hint()->isVisible());
        f.driver.window().on_output_received(numbered_lines(50, 2000));
        QVERIFY(f.end_in_view());

        // Ctrl+Home, also from the pane: the oldest line, holding there while more arrives.
        QTest::keyClick(f.driver.output_view(), Qt::Key_Home, Qt::ControlModifier);
        QVERIFY(!f.driver.checked(u"follow_output_action"_s));
        QCOMPARE(f.bar()->value(), f.bar()->minimum());
        f.driver.window().on_output_received(numbered_lines(50, 3000));
        QApplication::processEvents();
        QCOMPARE(f.bar()->value(), f.bar()->minimum());
        QVERIFY(f.driver.holding_hint()->isVisible());
        QTest::keyClick(f.driver.output_view(), Qt::Key_End, Qt::ControlModifier);
        QVERIFY(f.end_in_view());
    }

    void a_trickle_is_drawn_once_a_frame() {
        // A device printing a line at a time: every line is in the pane and in view at once,
        // the pane is redrawn at most once a display frame, and a grab shows the newest line.
        Fixture f;
        f.driver.window().on_output_received(numbered_lines(100));
        QApplication::processEvents();
        PaintCounter paints(f.driver.output_view()->viewport());
        constexpr int lines = 200;
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < lines; ++i) {
            f.driver.window().on_output_received(numbered_lines(1, 100 + i));
            const QString newest =
                f.driver.output_view()->document()->lastBlock().previous().text();
            QVERIFY(newest.startsWith(u"line %1 "_s.arg(100 + i, 5, 10, QLatin1Char('0'))));
            QVERIFY(f.end_in_view());
            QApplication::processEvents(); // an event-loop turn per line, as the worker gives
        }
        const qint64 frames = clock.elapsed() / 16 + 2;
        QVERIFY2(paints.count <= frames,
                 qPrintable(u"%1 paints, at most %2 frames"_s.arg(paints.count).arg(frames)));
        const QImage shown = f.driver.output_view()->grab().toImage();
        QVERIFY(wait_until([&] { return f.driver.output_view()->updatesEnabled(); }));
        QApplication::processEvents();
        QVERIFY(paints.count > 0);
        QCOMPARE(f.driver.output_view()->grab().toImage(), shown);
    }

    void scroll_bars_follow_a_change_of_style() {
        // The pane's scroll bars keep their size between changes of their range (every line);
        // a new style sheet still gives them their new size, and the text makes room.
        Fixture f;
        f.driver.window().on_output_received(numbered_lines(300));
        QApplication::processEvents();
        QScrollBar* vertical = f.bar();
        QVERIFY(vertical->isVisible());
        const int viewport_width = f.driver.output_view()->viewport()->width();
        const int width = vertical->width();
        f.driver.output_view()->setStyleSheet(
            u"QScrollBar:vertical { width: %1px; }"_s.arg(width + 20));
        f.driver.window().on_output_received(numbered_lines(10, 300));
        QVERIFY(wait_until([&] { return vertical->width() == width + 20; }));
        QCOMPARE(f.driver.output_view()->viewport()->width(), viewport_width - 20);
        QVERIFY(f.end_in_view());
    }

    void going_to_a_match_holds_the_view() {
        Fixture f;
        f.driver.window().on_output_received(numbered_lines(300));
        f.find(u"line 00100"_s);
        QVERIFY(f.wait_searched());
        QVERIFY(!f.driver.checked(u"follow_output_action"_s));
        const int top = f.bar()->value();
        QVERIFY(top < f.bar()->maximum());
        f.driver.window().on_output_received(numbered_lines(100, 300));
        QCOMPARE(f.bar()->value(), top);
        QCOMPARE(f.selected(), u"line 00100"_s);
    }

    void fixed_width_font_and_zoom_steps() {
        Fixture f;
        const QFont font = f.driver.output_view()->font();
        QVERIFY2(QFontInfo(font).fixedPitch(), qPrintable(QFontInfo(font).family()));
        const QFontMetricsF metrics(font);
        QCOMPARE(metrics.horizontalAdvance(u"iiii  "_s), metrics.horizontalAdvance(u"MMMM  "_s));
        QCOMPARE(font.pointSizeF(), QFont().pointSizeF()); // at the pane's size

        struct Zoom {
            QAction* action;
            const char* shortcut;
            double change; // point size against the actual size
        };
        const Zoom steps[] = {{f.driver.action(u"zoom_in_action"_s), "Ctrl++", 1},
                              {f.driver.action(u"zoom_in_action"_s), "Ctrl++", 2},
                              {f.driver.action(u"zoom_out_action"_s), "Ctrl+-", 1},
                              {f.driver.action(u"actual_size_action"_s), "Ctrl+0", 0},
                              {f.driver.action(u"zoom_out_action"_s), "Ctrl+-", -1}};
        for (const Zoom& step : steps) {
            QCOMPARE(step.action->shortcut(), QKeySequence(QString::fromLatin1(step.shortcut)));
            step.action->trigger();
            QCOMPARE(f.driver.output_view()->font().pointSizeF(), font.pointSizeF() + step.change);
            QVERIFY(QFontInfo(f.driver.output_view()->font()).fixedPitch());
        }
    }

    void menus_stand_between_file_and_help() {
        Fixture f;
        QStringList titles;
        for (QAction* action : f.w.menuBar()->actions())
            titles << shown_label(action->text());
        QCOMPARE(titles, QStringList({u"File"_s, u"Edit"_s, u"View"_s, u"Help"_s}));
        for (QWidget* widget : f.driver.find_bar()->findChildren<QWidget*>())
            QVERIFY2(!widget->accessibleName().isEmpty(), widget->metaObject()->className());
    }
};

QTEST_MAIN(TestReading)
#include "test_reading.moc"
