// Narrowing what the pane shows: View ▸ Filter hides the lines that don't match (the capture
// stays whole for Save), and View ▸ Limit History… drops the oldest lines past a count (a
// session log still gets everything).
#include "commands/alert_watch.h"
#include "commands/highlight_rule.h"
#include "files/text_files.h"
#include "pane/capture_layout.h"
#include "pane/filter_bar.h"
#include "pane/find_bar.h"
#include "support.h"
#include "window/velqor_debug_window.h"
#include "window_driver.h"

#include <QCheckBox>
#include <QDir>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>
#include <memory>
#include <numeric>

using namespace Qt::StringLiterals;
using Window = VelqorDebugLoggingToolWindow;

namespace {

struct Fixture {
    PrivateStorage storage;
    ModalWatcher modals;
    std::unique_ptr<Window> window = std::make_unique<Window>();
    Window& w = *window;
    // Output reaches the window through its handler of the worker's output
    // (driver.window().on_output_received), as a device's would: no device is needed.
    WindowDriver driver{w};
    velqor::FilterBar* bar = driver.filter_bar();

    Fixture() {
        w.resize(800, 600);
        QVERIFY(driver.show());
    }
    QTextDocument* document() const { return driver.output_view()->document(); }
    velqor::CaptureLayout* layout() const {
        return qobject_cast<velqor::CaptureLayout*>(document()->documentLayout());
    }
    void filter(const QString& text, bool regular = false, bool cased = false) {
        driver.trigger(u"filter_action"_s);
        bar->regular_expression->setChecked(regular);
        bar->match_case->setChecked(cased);
        bar->field->setText(text);
    }
    bool wait_filtered() {
        return wait_until([&] { return layout()->filter_count().complete; });
    }
    // The lines in view, top to bottom, as the pane places them (hit tests row by row).
    QStringList lines_in_view() const {
        QStringList lines;
        const int height = driver.output_view()->fontMetrics().height();
        int last = -1;
        for (int y = 1; y < driver.output_view()->viewport()->height(); y += height / 2) {
            const QTextBlock block = driver.output_view()->cursorForPosition(QPoint(4, y)).block();
            if (block.blockNumber() != last && block.length() > 1)
                lines << block.text();
            last = block.blockNumber();
        }
        return lines;
    }
};

// Accepts the next QInputDialog with `value` typed into it (from a timer, as the dialog is
// modal), or cancels it for a negative value. `offered` gets the value it opened with and
// `shown` what its field shows then.
void answer_input_dialog(int value, int* offered = nullptr, QString* shown = nullptr) {
    QTimer::singleShot(0, [value, offered, shown] {
        wait_until([] { return qobject_cast<QInputDialog*>(QApplication::activeModalWidget()); },
                   5000);
        auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        if (offered)
            *offered = dialog->intValue();
        if (shown)
            *shown = dialog->findChild<QSpinBox*>()->text();
        if (value < 0) {
            dialog->reject();
            return;
        }
        dialog->setIntValue(value);
        dialog->accept();
    });
}

// Answers the next message box with `button` once it is the active modal window (polling, so
// that it can follow a dialog that opens first); `text` gets its text.
void answer_box(QMessageBox::StandardButton button, QString* text) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, button, text] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        *text = box->windowTitle() + u": "_s + box->text();
        box->button(button)->click();
        poll->deleteLater();
    });
    poll->start(20);
}

} // namespace

class TestFilter : public QObject {
    Q_OBJECT

private slots:
    void shows_the_matching_lines_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("regular");
        QTest::addColumn<bool>("cased");
        QTest::addColumn<QString>("count");
        QTest::addColumn<QList<int>>("shown"); // numbers of the lines shown
        // 40 lines: "Error" on 5, 15, 25, 35; "ERROR" on 0, 10, 20, 30.
        QTest::newRow("text, any case") << u"error"_s << false << false << u"8 of 40 lines"_s
                                        << QList<int>{0, 5, 10, 15, 20, 25, 30, 35};
        QTest::newRow("text, matching case")
            << u"Error"_s << false << true << u"4 of 40 lines"_s << QList<int>{5, 15, 25, 35};
        QTest::newRow("expression")
            << u"line 000[23]5"_s << true << false << u"2 of 40 lines"_s << QList<int>{25, 35};
        QTest::newRow("expression, any case") << u"e.ror"_s << true << false << u"8 of 40 lines"_s
                                              << QList<int>{0, 5, 10, 15, 20, 25, 30, 35};
        QTest::newRow("expression, matching case")
            << u"ERR?OR"_s << true << true << u"4 of 40 lines"_s << QList<int>{0, 10, 20, 30};
        QTest::newRow("no match") << u"nothing"_s << false << false << u"0 of 40 lines"_s
                                  << QList<int>{};
        QList<int> all(40);
        std::iota(all.begin(), all.end(), 0);
        QTest::newRow("broken expression: every line")
            << u"line ("_s << true << false << u"Invalid expression"_s << all;
    }

    // The lines that don't match are hidden: the pane shows the matching lines one under the
    // other (the newest in view, as it follows the output), the count says how many, and Save
    // still writes every line.
    void shows_the_matching_lines() {
        QFETCH(QString, text);
        QFETCH(bool, regular);
        QFETCH(bool, cased);
        QFETCH(QString, count);
        QFETCH(QList<int>, shown);
        Fixture f;
        const QString capture = numbered_lines(40);
        f.driver.window().on_output_received(capture);
        f.filter(text, regular, cased);
        QVERIFY(f.bar->isVisible());
        QVERIFY(f.wait_filtered());
        QApplication::processEvents();
        QCOMPARE(f.bar->count_label->text(), count);

        const QStringList lines = velqor::OutputPane::shown_text(capture).split(u'\n');
        QStringList expected;
        for (const int number : shown)
            expected << lines[number];
        const QStringList in_view = f.lines_in_view();
        // All of them, or as many of the last ones as fit.
        QVERIFY2(in_view.size() == expected.size() ||
                     (in_view.size() > 10 && in_view.size() < expected.size()),
                 qPrintable(QString::number(in_view.size())));
        QCOMPARE(in_view, expected.mid(expected.size() - in_view.size()));

        const QString saved = f.storage.root() + u"/saved.txt"_s;
        f.modals.on_file_dialog = [&](QFileDialog* dialog) { choose_file(dialog, saved); };
        f.driver.click_save();
        QCOMPARE(read_file(saved), velqor::platform_text(velqor::OutputPane::shown_text(capture)));
    }

    // New lines are filtered as they arrive, also one that arrives in two pieces; Esc shows
    // every line again, in its full height.
    void filters_arriving_lines_and_esc_shows_all() {
        Fixture f;
        f.driver.window().on_output_received(numbered_lines(20));
        const qreal all_height = f.layout()->documentSize().height();
        f.filter(u"error"_s);
        QVERIFY(f.wait_filtered());
        QCOMPARE(f.bar->count_label->text(), u"4 of 20 lines"_s);

        f.driver.window().on_output_received(numbered_lines(10, 20)); // 20, 25 match
        f.driver.window().on_output_received(u"late Er"_s); // matches once its end arrives
        QCOMPARE(f.bar->count_label->text(), u"6 of 31 lines"_s);
        f.driver.window().on_output_received(u"ror\n"_s);
        QApplication::processEvents();
        QCOMPARE(f.bar->count_label->text(), u"7 of 31 lines"_s);
        const QStringList in_view = f.lines_in_view();
        QCOMPARE(in_view.size(), 7);
        QCOMPARE(in_view.last(), u"late Error"_s);

        QTest::keyClick(f.bar->field, Qt::Key_Escape);
        QVERIFY(f.bar->isHidden());
        QVERIFY(f.wait_filtered()); // every line shown again
        const int line_height = f.driver.output_view()->fontMetrics().height();
        QCOMPARE(f.layout()->documentSize().height(), all_height + 11 * line_height);
        QCOMPARE(f.driver.output_view()->toPlainText().count(u'\n'), 31);
    }

    // A long history is gone through in slices with the window live, from the end up: the end
    // shows filtered while the count still shows a "+".
    void a_long_history_is_filtered_in_slices() {
        Fixture f;
        f.driver.window().on_output_received(numbered_lines(200000));
        f.filter(u"99 "_s); // every hundredth line: 99, 199, ... 199999
        QVERIFY(f.bar->count_label->text().contains(u'+'));
        auto end_filtered = [&] {
            const QStringList lines = f.lines_in_view();
            return lines.size() > 2 && lines.last().startsWith(u"line 199999 "_s) &&
                   std::all_of(lines.begin(), lines.end(),
                               [](const QString& line) { return line.contains(u"99 "_s); });
        };
        QVERIFY(wait_until(end_filtered));
        QVERIFY(!f.layout()->filter_count().complete);
        QVERIFY(f.bar->count_label->text().contains(u'+'));
        QVERIFY(f.wait_filtered());
        QCOMPARE(f.bar->count_label->text(), u"2 000 of 200 000 lines"_s);
        QVERIFY(end_filtered());
    }

    void count_text_data() {
        QTest::addColumn<int>("shown");
        QTest::addColumn<int>("total");
        QTest::addColumn<bool>("complete");
        QTest::addColumn<QString>("text");
        QTest::newRow("issue's example") << 12034 << 555555 << true << u"12 034 of 555 555 lines"_s;
        QTest::newRow("small") << 0 << 7 << true << u"0 of 7 lines"_s;
        QTest::newRow("millions, going on")
            << 1000 << 1234567 << false << u"1 000+ of 1 234 567 lines"_s;
    }
    void count_text() {
        QFETCH(int, shown);
        QFETCH(int, total);
        QFETCH(bool, complete);
        QFETCH(QString, text);
        QCOMPARE(velqor::FilterBar::count_text({shown, total, complete}), text);
    }

    // Limit History… keeps the newest lines in their colours; Find and the filter follow the
    // dropping; turning it off keeps everything again.
    void limit_keeps_the_newest_lines() {
        Fixture f;
        answer_input_dialog(100);
        f.driver.trigger(u"limit_history_action"_s);
        QVERIFY(f.driver.checked(u"limit_history_action"_s));
        // The limit in force, as the window keeps it (the next Limit History… offers it).
        QCOMPARE(f.driver.window().history_limit(), 100);

        f.driver.trigger(u"find_action"_s);
        f.driver.find_bar()->field->setText(u"ERROR"_s);
        f.filter(u"error"_s);
        for (int first = 0; first < 300; first += 30)
            f.driver.window().on_output_received(numbered_lines(30, first));
        QVERIFY(f.wait_filtered());
        QVERIFY(wait_until([&] { return f.driver.find_bar()->search().complete(); }));

        QCOMPARE(f.document()->blockCount(), 101); // 100 lines and the empty one after them
        QVERIFY(f.document()->firstBlock().text().startsWith(u"line 00200 "_s));
        QCOMPARE(f.bar->count_label->text(), u"20 of 100 lines"_s);
        // Find (any case) counts the 20 lines of "Error" or "ERROR" still in the pane.
        QCOMPARE(f.driver.find_bar()->count_label->text().section(u' ', 2), u"20"_s);
        // The colours moved with the text: the red word of line 200 is still red, and so is
        // nothing before it.
        const int red = int(f.document()->firstBlock().text().indexOf(u"ERROR"_s));
        QCOMPARE(f.layout()->colour_at(red), QColor(205, 49, 49));
        QCOMPARE(f.layout()->colour_at(red - 1), QColor(f.driver.window().default_text_color));
        QCOMPARE(f.layout()->colour_at(0), QColor(f.driver.window().default_text_color));

        // Dropping old lines keeps Find's current match where it was: on the same line.
        const velqor::CaptureSearch& search = f.driver.find_bar()->search();
        auto current_line = [&] {
            return f.document()->findBlock(search.current_position()).text();
        };
        for (int i = 0; i < 4; ++i) // from line 200 on to the fifth match, line 220
            QTest::mouseClick(f.driver.find_bar()->next_button, Qt::LeftButton);
        const QString line = current_line();
        QVERIFY(line.startsWith(u"line 00220 "_s));
        f.driver.window().on_output_received(numbered_lines(10, 300)); // drops lines 200 to 209
        QVERIFY(wait_until([&] { return search.complete(); }));
        QCOMPARE(current_line(), line);

        answer_input_dialog(0); // no limit
        f.driver.trigger(u"limit_history_action"_s);
        QCOMPARE(f.driver.window().history_limit(), 0);
        f.driver.window().on_output_received(numbered_lines(30, 310));
        QCOMPARE(f.document()->blockCount(), 131);
    }

    // A cancelled dialog leaves the history unlimited.
    void cancelled_limit_stays_off() {
        Fixture f;
        answer_input_dialog(-1);
        f.driver.trigger(u"limit_history_action"_s);
        QVERIFY(!f.driver.checked(u"limit_history_action"_s));
        QCOMPARE(f.driver.window().history_limit(), 0);
    }

    // Limit History… offers the limit in force, Cancel keeps it, "No limit" ends it; a limit
    // below the lines in the pane says how many it drops, and drops them only once the user
    // agrees.
    void limit_dialog_offers_the_limit_in_force() {
        Fixture f;
        int offered = -1;
        answer_input_dialog(300, &offered);
        f.driver.trigger(u"limit_history_action"_s);
        QCOMPARE(offered, 1000000); // none in force yet: the default
        QCOMPARE(f.driver.window().history_limit(), 300);
        QVERIFY(f.driver.checked(u"limit_history_action"_s));

        answer_input_dialog(-1, &offered);
        f.driver.trigger(u"limit_history_action"_s);
        QCOMPARE(offered, 300);
        QCOMPARE(f.driver.window().history_limit(), 300);
        QVERIFY(f.driver.checked(u"limit_history_action"_s));

        f.driver.window().on_output_received(numbered_lines(50));
        answer_input_dialog(20, &offered);
        f.driver.trigger(u"limit_history_action"_s);
        QCOMPARE(offered, 300);
        QCOMPARE(f.modals.questions.size(), 1);
        QCOMPARE(f.modals.questions[0].title, u"Limit History"_s);
        QCOMPARE(f.modals.questions[0].text,
                 u"Keeping the newest 20 lines drops the oldest 30 lines from the pane. Drop "
                 u"them?"_s);
        QCOMPARE(f.driver.window().history_limit(), 20);
        QCOMPARE(f.document()->blockCount(), 21);
        QVERIFY(f.document()->firstBlock().text().startsWith(u"line 00030 "_s));

        answer_input_dialog(100, &offered); // drops nothing: no question
        f.driver.trigger(u"limit_history_action"_s);
        QCOMPARE(offered, 20);
        QCOMPARE(f.modals.questions.size(), 1);
        QCOMPARE(f.driver.window().history_limit(), 100);

        QString shown;
        answer_input_dialog(0, &offered);
        f.driver.trigger(u"limit_history_action"_s);
        QCOMPARE(f.driver.window().history_limit(), 0);
        QVERIFY(!f.driver.checked(u"limit_history_action"_s));
        answer_input_dialog(-1, nullptr, &shown);
        f.driver.trigger(u"limit_history_action"_s);
        QCOMPARE(shown, u"1000000"_s);
        QCOMPARE(f.driver.window().history_limit(), 0);
        QVERIFY(!f.driver.checked(u"limit_history_action"_s));
        QCOMPARE(f.document()->blockCount(), 21);
        QVERIFY(f.modals.boxes.isEmpty());
    }

    // Answered No, the question leaves the limit and the lines as they were.
    void a_refused_drop_keeps_the_lines() {
        PrivateStorage storage;
        Window w;
        WindowDriver driver(w);
        driver.window().on_output_received(numbered_lines(50));
        QString asked;
        answer_box(QMessageBox::No, &asked);
        answer_input_dialog(20);
        driver.trigger(u"limit_history_action"_s);
        QCOMPARE(asked, u"Limit History: Keeping the newest 20 lines drops the oldest 30 lines "
                        u"from the pane. Drop them?"_s);
        QCOMPARE(driver.window().history_limit(), 0);
        QVERIFY(!driver.checked(u"limit_history_action"_s));
        QCOMPARE(driver.output_view()->document()->blockCount(), 51);

        // With several tabs, each tab that would lose lines is named with its own count (the
        // question named the largest count of any tab, as if it were the one in front).
        driver.type_address(u"10.0.0.1"_s);
        driver.open_tab(u"10.0.0.2"_s);
        driver.window().on_output_received(numbered_lines(8));
        driver.open_tab(u"10.0.0.3"_s);
        driver.window().on_output_received(numbered_lines(120));
        driver.switch_to(1);
        answer_box(QMessageBox::No, &asked);
        answer_input_dialog(20);
        driver.trigger(u"limit_history_action"_s);
        QCOMPARE(asked, u"Limit History: Keeping the newest 20 lines drops the oldest 30 lines of "
                        u"10.0.0.1, the oldest 100 lines of 10.0.0.3. Drop them?"_s);
        QCOMPARE(driver.window().history_limit(), 0);
    }

    // Esc closes the find and filter bars also while the pane has the focus: every line shows
    // again and the find marks are gone.
    void esc_in_the_pane_closes_the_bars() {
        Fixture f;
        f.driver.window().on_output_received(numbered_lines(20));
        const qreal all_height = f.layout()->documentSize().height();
        f.driver.trigger(u"find_action"_s);
        velqor::FindBar* find_bar = f.driver.find_bar();
        find_bar->field->setText(u"ERROR"_s);
        f.filter(u"error"_s);
        QVERIFY(f.wait_filtered());
        QVERIFY(find_bar->isVisible());
        QVERIFY(f.bar->isVisible());
        f.w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f.w));
        f.driver.output_view()->setFocus();
        QVERIFY(wait_until([&] { return f.driver.output_view()->hasFocus(); }, 5000));
        QTest::keyClick(f.driver.output_view(), Qt::Key_Escape);
        QVERIFY(find_bar->isHidden());
        QVERIFY(f.bar->isHidden());
        QVERIFY(!f.layout()->filtering());
        QVERIFY(find_bar->search().needle().isEmpty());
        QVERIFY(f.wait_filtered()); // every line shown again
        QCOMPARE(f.layout()->documentSize().height(), all_height);
    }

    void held_view_stays_while_a_limit_drops_lines_data() {
        QTest::addColumn<int>("lines_per_read");
        QTest::newRow("one line a read") << 1;
        QTest::newRow("10 lines a read") << 10;
        QTest::newRow("30 lines in one read") << 30;
    }

    // With Follow Output off and a limit on, the line at the top of the view stays there while
    // new lines push the oldest ones out.
    void held_view_stays_while_a_limit_drops_lines() {
        QFETCH(int, lines_per_read);
        Fixture f;
        f.driver.window().set_history_limit(200);
        f.driver.window().on_output_received(numbered_lines(200));
        f.driver.set_checked(u"follow_output_action"_s, false);
        QVERIFY(!f.driver.pane()->following());
        const QTextBlock line_90 = f.document()->findBlockByNumber(90);
        f.driver.output_view()->verticalScrollBar()->setValue(
            qRound(f.layout()->blockBoundingRect(line_90).top()));
        auto top_line = [&] { return f.lines_in_view().value(0).left(11); };
        QCOMPARE(top_line(), u"line 00090 "_s);
        for (int first = 200; first < 230; first += lines_per_read)
            f.driver.window().on_output_received(numbered_lines(lines_per_read, first));
        QApplication::processEvents();
        QVERIFY(f.document()->firstBlock().text().startsWith(u"line 00030 "_s));
        QCOMPARE(top_line(), u"line 00090 "_s);

        // A lower limit drops the oldest lines at once: the view stays on the same line.
        f.driver.window().set_history_limit(150);
        QApplication::processEvents();
        QVERIFY(f.document()->firstBlock().text().startsWith(u"line 00080 "_s));
        QCOMPARE(top_line(), u"line 00090 "_s);
    }

    // While the filter hides lines, Find's steps and F8 go only to lines that are shown.
    void find_and_next_alert_pass_over_hidden_lines() {
        Fixture f;
        velqor::HighlightRule alert;
        alert.pattern = u"ERROR"_s;
        alert.match_case = true;
        alert.alert = true;
        f.driver.window().apply_highlight_rules({alert});
        // A red ERROR on 0, 10, 20 and 30; the filter shows 0 to 9 and 20 to 29.
        f.driver.window().on_output_received(numbered_lines(40));
        f.filter(u"line 000[02]"_s, true);
        QVERIFY(f.wait_filtered());
        QCOMPARE(f.bar->count_label->text(), u"20 of 40 lines"_s);

        f.driver.trigger(u"find_action"_s);
        velqor::FindBar* find_bar = f.driver.find_bar();
        find_bar->match_case->setChecked(true);
        find_bar->field->setText(u"ERROR"_s);
        const velqor::CaptureSearch& search = find_bar->search();
        QVERIFY(wait_until([&] { return search.complete() && search.current() >= 0; }));
        QStringList found;
        for (int i = 0; i < 4; ++i) {
            QTest::mouseClick(find_bar->next_button, Qt::LeftButton);
            const QTextBlock block = f.driver.output_view()->textCursor().block();
            found << block.text().left(10);
            QVERIFY(f.layout()->blockBoundingRect(block).height() > 0); // shown
        }
        found.sort();
        QCOMPARE(found,
                 (QStringList{u"line 00000"_s, u"line 00000"_s, u"line 00020"_s, u"line 00020"_s}));

        QCOMPARE(f.driver.window().alert_watch->count(), 4);
        QStringList visited;
        for (int i = 0; i < 4; ++i) {
            f.driver.trigger(u"next_alert_action"_s);
            visited << f.driver.output_view()->textCursor().selectedText().left(10);
        }
        visited.sort();
        QCOMPARE(visited, found);
    }

    // The limit is in the settings file only while it is on; a session log keeps every line
    // the pane dropped.
    void limit_is_remembered_and_the_log_keeps_everything() {
        PrivateStorage storage;
        ModalWatcher modals;
        const QString file = storage.storage_folder() + u"/Velqor_Debug.json"_s;
        {
            Window w;
            WindowDriver driver(w);
            answer_input_dialog(1000);
            driver.trigger(u"limit_history_action"_s);
            driver.type_address(u"10.0.0.7"_s);
            driver.close();
        }
        QCOMPARE(read_file(file), QByteArray(R"({"last_ip": "10.0.0.7", "history_limit": 1000})"));
        {
            // 5000 lines of 90 bytes through the simulator, with the log on.
            DeviceSim sim(
                {u"--mode"_s, u"flood"_s, u"--bytes"_s, u"450000"_s, u"--close-after-flood"_s});
            QVERIFY(sim.started());
            Window w;
            WindowDriver driver(w);
            QCOMPARE(driver.window().history_limit(), 1000);
            driver.set_checked(u"log_sessions_action"_s, true);
            driver.set_port(sim.port());
            driver.type_address(u"127.0.0.1"_s);
            driver.click_connect();
            QVERIFY(wait_until([&] { return driver.enabled("connect_button"); }, 120000));
            QCOMPARE(driver.output_view()->document()->blockCount(), 1001);
            const QStringList logs =
                QDir(driver.window().logs_path()).entryList({u"*.log"_s}, QDir::Files);
            QCOMPARE(logs.size(), 1);
            const QByteArray log = read_file(QDir(driver.window().logs_path()).filePath(logs[0]));
            QVERIFY(log.contains("00000000 INFO vid0 frame ok"));
            QVERIFY(log.contains("00004999 INFO vid0 frame ok"));
            QVERIFY(!driver.output_view()->toPlainText().contains(u"00000000 INFO"_s));
            driver.set_checked(u"log_sessions_action"_s, false);
            answer_input_dialog(0); // no limit
            driver.trigger(u"limit_history_action"_s);
            driver.close();
        }
        QCOMPARE(read_file(file), QByteArray(R"({"last_ip": "127.0.0.1"})"));
    }
};

QTEST_MAIN(TestFilter)
#include "test_filter.moc"
