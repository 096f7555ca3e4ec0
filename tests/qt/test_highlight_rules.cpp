// Highlight rules: matching, the rules' file, and the alerts of arriving lines.
#include "commands/alert_watch.h"
#include "commands/highlight_matcher.h"
#include "commands/highlight_rule.h"
#include "commands/highlight_rules_dialog.h"
#include "commands/order_buttons.h"
#include "support.h"
#include "window/velqor_debug_window.h"
#include "window_driver.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTableWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

using namespace Qt::StringLiterals;
using velqor::HighlightMatcher;
using velqor::HighlightRule;
using Rules = velqor::LoadedList<HighlightRule>;
using Window = VelqorDebugLoggingToolWindow;

// Rules are put in force through the window's apply_highlight_rules, as the editor does on OK (the
// editor itself is driven in editor_round_trip), and alerts are counted by the window's alert
// watch, which counts them with the window hidden too: both through driver.window() on purpose.

namespace {

HighlightRule rule(const QString& pattern, const QString& flags) {
    HighlightRule r;
    r.pattern = pattern;
    r.regular_expression = flags.contains(u'r');
    r.match_case = flags.contains(u'c');
    r.whole_line = !flags.contains(u'm');
    r.alert = flags.contains(u'a');
    r.on = !flags.contains(u'-');
    return r;
}

// The marks as "rule:start+length" in drawing order.
QString marks_text(const HighlightMatcher& matcher, const QString& line) {
    QStringList out;
    for (const auto& mark : matcher.marks(line))
        out << u"%1:%2+%3"_s.arg(mark.rule).arg(mark.start).arg(mark.length);
    return out.join(u' ');
}
} // namespace

class TestHighlightRules : public QObject {
    Q_OBJECT

private slots:
    // Flags: r regular expression, c match case, m match only, a alert, - off.
    void matching_data() {
        QTest::addColumn<QStringList>("patterns"); // "pattern/flags"
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("marks");
        QTest::addColumn<int>("alert");
        QTest::newRow("text, any case, whole line")
            << QStringList{u"error/a"_s} << u"12 Error: disk"_s << u"0:0+14"_s << 0;
        QTest::newRow("text, match case misses")
            << QStringList{u"error/ca"_s} << u"12 Error: disk"_s << u""_s << -1;
        QTest::newRow("text is not a pattern")
            << QStringList{u"a.c/m"_s} << u"abc a.c"_s << u"0:4+3"_s << -1;
        QTest::newRow("regex, every match")
            << QStringList{u"\\d+/rm"_s} << u"t=12 u=345"_s << u"0:2+2 0:7+3"_s << -1;
        QTest::newRow("empty matches mark nothing")
            << QStringList{u"x*/rm"_s} << u"abc"_s << u""_s << -1;
        QTest::newRow("rules in order, a later one over an earlier")
            << QStringList{u"warn/"_s, u"disk/m"_s, u"WARN/ca"_s} << u"warn disk"_s
            << u"0:0+9 1:5+4"_s << -1;
        QTest::newRow("first alert rule that matches") << QStringList{u"disk/a"_s, u"warn|err/ra"_s}
                                                       << u"warn disk"_s << u"0:0+9 1:0+9"_s << 0;
        QTest::newRow("a rule turned off")
            << QStringList{u"disk/-a"_s, u"warn/ma"_s} << u"warn disk"_s << u"1:0+4"_s << 1;
        QTest::newRow("an invalid regex matches nothing")
            << QStringList{u"(err/ra"_s, u"err/m"_s} << u"err"_s << u"1:0+3"_s << -1;
        QTest::newRow("no rules") << QStringList{} << u"anything"_s << u""_s << -1;
        QTest::newRow("the first 64 K characters of a line only")
            << QStringList{u"tail/ma"_s, u"x/"_s} << QString(70000, u'x') + u"tail"_s
            << u"1:0+65536"_s << -1;
    }
    void matching() {
        QFETCH(QStringList, patterns);
        QFETCH(QString, line);
        QFETCH(QString, marks);
        QFETCH(int, alert);
        std::vector<HighlightRule> rules;
        for (const QString& p : patterns) {
            const qsizetype slash = p.lastIndexOf(u'/');
            rules.push_back(rule(p.left(slash), p.mid(slash + 1)));
        }
        const HighlightMatcher matcher(rules);
        QCOMPARE(marks_text(matcher, line), marks);
        QCOMPARE(matcher.alert(line), alert);
    }

    // What a later whole-line rule paints over (the same background, or the same text colour)
    // is left out of the drawing; the rest is drawn in the rules' order.
    void drawing_leaves_out_what_is_painted_over() {
        HighlightRule text_colour = rule(u"warn"_s, u"m"_s);
        text_colour.color_text = true;
        const HighlightMatcher matcher({rule(u"disk"_s, u"m"_s), text_colour,
                                        rule(u"warn"_s, u""_s), rule(u"disk"_s, u"m"_s)});
        QList<QTextLayout::FormatRange> ranges;
        matcher.decorate(u"warn disk"_s, ranges);
        QStringList drawn;
        for (const auto& range : ranges)
            drawn << u"%1+%2%3"_s.arg(range.start)
                         .arg(range.length)
                         .arg(range.format.hasProperty(QTextFormat::ForegroundBrush) ? u" text"_s
                                                                                     : u""_s);
        // The first rule's background is covered by the whole line's; the text colour is not.
        QCOMPARE(drawn, QStringList({u"0+4 text"_s, u"0+9"_s, u"5+4"_s}));
    }

    void rule_problems() {
        QCOMPARE(rule(u"(err"_s, u"r"_s).problem(),
                 u"invalid regular expression \"(err\": missing closing parenthesis at character "
                 u"5"_s);
        QCOMPARE(rule(u"(err"_s, u""_s).problem(), QString()); // plain text
        QCOMPARE(rule(u""_s, u""_s).problem(), u"a rule needs a pattern"_s);
    }

    void file_content_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("problem");
        QTest::newRow("defaults") << QByteArray(R"([{"pattern": "ERROR"}])") << QString();
        QTest::newRow("everything")
            << QByteArray("[{\"pattern\": \"e\\\\d\", \"regular_expression\": true, "
                          "\"match_case\": true, \"color\": \"#00ff00\", \"color_target\": "
                          "\"text\", \"whole_line\": false, \"alert\": true, \"on\": false}]")
            << QString();
        QTest::newRow("invalid regex on line 3")
            << QByteArray(
                   "[\n {\"pattern\": \"ok\"},\n {\"pattern\": \"a[\", \"regular_expression\": "
                   "true}\n]")
            << u"highlight_rules.json line 3: invalid regular expression \"a[\": missing "
               u"terminating ] for character class at character 3"_s;
        QTest::newRow("a flag as text")
            << QByteArray(R"([{"pattern": "x", "alert": "yes"}])")
            << u"highlight_rules.json line 1: \"alert\" is true or false"_s;
        QTest::newRow("a colour by name")
            << QByteArray(R"([{"pattern": "x", "color": "red"}])")
            << u"highlight_rules.json line 1: \"color\" is written #rrggbb"_s;
        QTest::newRow("unknown target")
            << QByteArray(R"([{"pattern": "x", "color_target": "border"}])")
            << u"highlight_rules.json line 1: \"color_target\" is \"background\" or \"text\""_s;
        QTest::newRow("no pattern") << QByteArray("[{\"pattern\": \"x\"},\n{}]")
                                    << u"highlight_rules.json line 2: a rule needs a pattern"_s;
        QTest::newRow("broken JSON") << QByteArray("[{\"pattern\": \"x\"}\n\n{]")
                                     << u"highlight_rules.json line 3: missing value separator"_s;
    }
    void file_content() {
        QFETCH(QByteArray, content);
        QFETCH(QString, problem);
        const auto loaded = Rules::parse(content);
        QCOMPARE(loaded.problem, problem);
        QCOMPARE(loaded.items.empty(), !problem.isEmpty());
        if (problem.isEmpty()) {
            const auto again = Rules::parse(HighlightRule::encode(loaded.items));
            QVERIFY(again.items == loaded.items);
        }
    }

    void file_defaults_and_values() {
        const auto loaded = Rules::parse(
            R"([{"pattern": "ERROR"}, {"pattern": "w", "color": "#00ff00", "color_target": "text",)"
            R"( "whole_line": false, "alert": true, "on": false, "match_case": true,)"
            R"( "regular_expression": true}])");
        QCOMPARE(loaded.items.size(), 2u);
        QCOMPARE(loaded.items[0], rule(u"ERROR"_s, u""_s));
        HighlightRule second = rule(u"w"_s, u"rcma-"_s);
        second.color = QColor(0, 255, 0);
        second.color_text = true;
        QCOMPARE(loaded.items[1], second);
    }

    // Alerts count completed lines as they arrive, once each, however the text is cut into
    // chunks; lines already there when the rules change are not counted; a Clear starts again.
    void alerts_for_arriving_lines() {
        PrivateStorage storage;
        ModalWatcher modals;
        Window w;
        WindowDriver driver{w};
        driver.window().on_output_received(u"ERROR before any rule\n"_s);
        driver.window().apply_highlight_rules(
            {rule(u"error"_s, u"a"_s), rule(u"warn"_s, u"a"_s), rule(u"note"_s, u""_s)});
        QCOMPARE(driver.window().alert_watch->count(), 0);
        QVERIFY(driver.alert_button()->isHidden());

        driver.window().on_output_received(u"note\nfirst ERR"_s);
        QCOMPARE(driver.window().alert_watch->count(), 0); // the line is not complete yet
        driver.window().on_output_received(u"OR\nok\n"_s);
        QCOMPARE(driver.window().alert_watch->count(), 1);
        QCOMPARE(driver.alert_button()->text(), u"1 alert \u2014 error"_s);
        QVERIFY(!driver.alert_button()->isHidden());
        const QString slow = u"a warning\r\n"_s;
        for (const QChar c : slow)
            driver.window().on_output_received(QString(c));
        driver.window().on_output_received(u"error again\nerror and warn\n"_s);
        QCOMPARE(driver.window().alert_watch->count(), 4);
        QCOMPARE(driver.alert_button()->text(), u"4 alerts \u2014 error"_s);
        // Paragraphs: 0 "ERROR before", 1 note, 2 first ERROR, 3 ok, 4 warning, 5 empty (the
        // CR and the LF came in two chunks), 6 and 7.
        QCOMPARE(driver.window().alert_watch->lines(), (std::vector<int>{2, 4, 6, 7}));

        // F8 and the label go to the next alerting line after the cursor's, wrapping around.
        QTextCursor at(driver.output_view()->document()->findBlockByNumber(3));
        driver.output_view()->setTextCursor(at);
        driver.trigger(u"next_alert_action"_s);
        QCOMPARE(driver.output_view()->textCursor().selectedText(), u"a warning"_s);
        QTest::mouseClick(driver.alert_button(), Qt::LeftButton);
        QCOMPARE(driver.output_view()->textCursor().blockNumber(), 6);
        driver.trigger(u"next_alert_action"_s);
        driver.trigger(u"next_alert_action"_s);
        QCOMPARE(driver.output_view()->textCursor().blockNumber(), 2);

        driver.click_clear();
        QCOMPARE(driver.window().alert_watch->count(), 0);
        QVERIFY(driver.alert_button()->isHidden());
        driver.window().on_output_received(u"warn\n"_s);
        QCOMPARE(driver.window().alert_watch->count(), 1);
        QCOMPARE(driver.window().alert_watch->lines(), std::vector<int>{0});
        QVERIFY(modals.boxes.isEmpty());
    }

    void alerts_with_a_limited_history_data() {
        QTest::addColumn<int>("lines_per_read");
        QTest::newRow("one line a read") << 1;
        QTest::newRow("3 lines a read") << 3;
        QTest::newRow("7 lines a read") << 7;
        QTest::newRow("all at once") << 40;
    }

    // With a limit of 5 lines, every ERROR line alerts as it arrives, also once the oldest
    // lines are being dropped, and F8 goes to the ERROR lines still in the pane, in turn.
    void alerts_with_a_limited_history() {
        QFETCH(int, lines_per_read);
        PrivateStorage storage;
        ModalWatcher modals;
        Window w;
        WindowDriver driver{w};
        driver.window().set_history_limit(5);
        driver.window().apply_highlight_rules({rule(u"ERROR"_s, u"ac"_s)});
        // 40 lines, every third an ERROR line: 14 of them, 36 and 39 among the last five.
        for (int line = 0; line < 40;) {
            QString read;
            for (int i = 0; i < lines_per_read && line < 40; ++i, ++line)
                read += line % 3 == 0 ? u"line %1 ERROR x\n"_s.arg(line)
                                      : u"line %1 fine\n"_s.arg(line);
            driver.window().on_output_received(read);
        }
        QCOMPARE(driver.window().alert_watch->count(), 14);
        QCOMPARE(driver.alert_button()->text(), u"14 alerts — ERROR"_s);
        const QTextDocument* doc = driver.output_view()->document();
        QCOMPARE(doc->firstBlock().text(), u"line 35 fine"_s);
        QCOMPARE(driver.window().alert_watch->lines(), (std::vector<int>{1, 4}));

        // From the end, F8 wraps to the first ERROR line in the pane, then the next, then
        // around again.
        QTextCursor end(driver.output_view()->document());
        end.movePosition(QTextCursor::End);
        driver.output_view()->setTextCursor(end);
        QStringList visited;
        for (int i = 0; i < 3; ++i) {
            driver.trigger(u"next_alert_action"_s);
            visited << driver.output_view()->textCursor().selectedText();
        }
        QCOMPARE(visited,
                 (QStringList{u"line 36 ERROR x"_s, u"line 39 ERROR x"_s, u"line 36 ERROR x"_s}));
        QVERIFY(modals.boxes.isEmpty());
    }

    // Rules are drawn over the lines in view; the document keeps its text and its own colours,
    // and without the rules the pane looks exactly as before.
    void rules_are_drawn_not_inserted() {
        PrivateStorage storage;
        ModalWatcher modals;
        Window w;
        WindowDriver driver{w};
        w.resize(800, 600);
        QVERIFY(driver.show());
        driver.window().on_output_received(
            u"plain line\n12 \x1b[32mERROR\x1b[0m here\nthe other one\n"_s);
        QTextDocument* document = driver.output_view()->document();
        const auto formats = [&] {
            QList<QList<QTextLayout::FormatRange>> all;
            for (QTextBlock b = document->begin(); b.isValid(); b = b.next())
                all << b.textFormats();
            return all;
        };
        const QString text_before = document->toPlainText();
        const auto formats_before = formats();
        const QImage before = driver.output_view()->viewport()->grab().toImage();

        HighlightRule error = rule(u"error"_s, u""_s);
        error.color = QColor(0xff, 0x00, 0x00);
        HighlightRule other = rule(u"other"_s, u"m"_s);
        other.color = QColor(0x00, 0x00, 0xff);
        other.color_text = true;
        HighlightRule plain = rule(u"plain"_s, u"m"_s);
        plain.color = QColor(0x00, 0xff, 0x00);
        driver.window().apply_highlight_rules({error, other, plain});
        const QImage marked = driver.output_view()->viewport()->grab().toImage();

        const auto row_of = [&](int block) {
            const QTextCursor at(document->findBlockByNumber(block));
            return driver.output_view()->cursorRect(at).center().y();
        };
        const auto count = [](const QImage& image, int y, QRgb color, int from_x = 0) {
            int found = 0;
            for (int x = from_x; x < image.width(); ++x)
                found += image.pixel(x, y) == color;
            return found;
        };
        const QRgb red = qRgb(0xff, 0, 0);
        // The whole width of the ERROR line, also beyond its text; nothing of the others.
        const int error_row = row_of(1);
        QVERIFY(count(marked, error_row, red, marked.width() / 2) > marked.width() / 3);
        QCOMPARE(count(marked, row_of(0), red), 0);
        QCOMPARE(count(marked, row_of(2), red), 0);
        QCOMPARE(count(before, error_row, red), 0);
        // "plain" on green, and only the word: its line's right half stays the pane's colour.
        const QRgb green = qRgb(0, 0xff, 0);
        QVERIFY(count(marked, row_of(0), green) > 10);
        QCOMPARE(count(marked, row_of(0), green, marked.width() / 2), 0);
        QCOMPARE(count(before, row_of(0), green), 0);
        // "other" is drawn in blue (its glyphs' pixels, smoothed at their edges); before the
        // rule nothing on that line was.
        const auto bluish = [&](const QImage& image) {
            int found = 0;
            for (int y = row_of(2) - 6; y <= row_of(2) + 6; ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    found += c.blue() > 150 && c.red() < 90 && c.green() < 90;
                }
            }
            return found;
        };
        QVERIFY2(bluish(marked) > 10, qPrintable(QString::number(bluish(marked))));
        QCOMPARE(bluish(before), 0);

        QCOMPARE(document->toPlainText(), text_before);
        QVERIFY(formats() == formats_before);

        driver.window().apply_highlight_rules({});
        QCOMPARE(driver.output_view()->viewport()->grab().toImage(), before);
        QVERIFY(modals.boxes.isEmpty());
    }

    // The editor: a rule with an invalid regular expression is refused with the reason; OK
    // writes the file and the rules are in force at once.
    void editor_round_trip() {
        PrivateStorage storage;
        ModalWatcher modals;
        Window w;
        WindowDriver driver{w};
        w.show();
        bool edited = false;
        QTimer::singleShot(0, &w, [&] {
            QVERIFY(wait_until([] { return QApplication::activeModalWidget() != nullptr; }, 5000));
            auto* d =
                qobject_cast<velqor::HighlightRulesDialog*>(QApplication::activeModalWidget());
            QVERIFY(d);
            // A failed check leaves the lambda early: the dialog closes all the same.
            const auto close = qScopeGuard([d] {
                if (d->isVisible())
                    d->reject();
            });
            QTest::mouseClick(d->order->add_button, Qt::LeftButton);
            QTest::mouseClick(d->order->add_button, Qt::LeftButton);
            HighlightRule bad = rule(u"err(or"_s, u"ra"_s);
            d->set_rule(0, bad);
            d->accept();
            QVERIFY(d->isVisible());
            QCOMPARE(d->problem_label->text(),
                     u"Rule 1: invalid regular expression \"err(or\": missing closing "
                     u"parenthesis at character 7"_s);
            d->set_rule(0, rule(u"err(or)?"_s, u"ra"_s));
            d->table->setCurrentCell(1, velqor::HighlightRulesDialog::pattern);
            QTest::mouseClick(d->order->up_button, Qt::LeftButton); // the new "ERROR" rule first
            edited = true;
            d->accept();
        });
        driver.trigger(u"highlight_rules_action"_s);
        QVERIFY(edited);
        const std::vector<HighlightRule> expected{rule(u"ERROR"_s, u""_s),
                                                  rule(u"err(or)?"_s, u"ra"_s)};
        QVERIFY(driver.window().highlight_rules() == expected);
        QCOMPARE(read_file(storage.storage_folder() + u"/highlight_rules.json"_s),
                 HighlightRule::encode(expected));
        driver.window().on_output_received(u"an err here\n"_s);
        QCOMPARE(driver.window().alert_watch->count(), 1);
        QVERIFY(modals.boxes.isEmpty());
    }
};

QTEST_MAIN(TestHighlightRules)
#include "test_highlight_rules.moc"
