// A user's regular expression that backtracks without end (as a highlight rule with Alert, in
// Filter or in Find) gives up on the lines where it does: the window keeps answering, the line
// counts as no match, and the status bar names the pattern once.
#include "commands/alert_watch.h"
#include "commands/highlight_rule.h"
#include "commands/highlight_rules_dialog.h"
#include "commands/order_buttons.h"
#include "pane/capture_layout.h"
#include "pane/filter_bar.h"
#include "pane/find_bar.h"
#include "pane/output_pane.h"
#include "patterns/user_pattern.h"
#include "support.h"
#include "window/velqor_debug_window.h"
#include "window_driver.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QStatusBar>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>

using namespace Qt::StringLiterals;
using velqor::UserPattern;
using Window = VelqorDebugLoggingToolWindow;

namespace {

// The longest time the GUI thread took to answer a 10 ms timer while it exists.
class Answering {
public:
    Answering() {
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout,
                         [this] { worst_ms_ = std::max(worst_ms_, clock_.restart()); });
        clock_.start();
        timer_.start(10);
    }
    qint64 worst_ms() const { return std::max(worst_ms_, clock_.elapsed()); }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 worst_ms_ = 0;
};

// Generous: the window answers within a few tens of milliseconds; without a limit a screen of
// these lines alone took seconds.
constexpr qint64 answer_bound_ms = 1000;

// 300 ordinary lines, every 50th `good` and the others `bad`, as one read.
QString lines_of(const QString& bad, const QString& good) {
    QString text;
    for (int i = 0; i < 300; ++i)
        text += (i % 50 == 0 ? good : bad) + u'\n';
    return text;
}

void patterns_and_lines() {
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("bad");  // the pattern gives up on it
    QTest::addColumn<QString>("good"); // the pattern matches it
    QTest::newRow("words and spaces to the end")
        << u"^(\\w+\\s?)*$"_s << u"link up on port three rate one hundred full duplex flow ok!"_s
        << u"all ports up"_s;
    QTest::newRow("nested repeats")
        << u"(a+)+$"_s << u"key aaaaaaaaaaaaaaaaaaaaaaaa done!"_s << u"no data"_s;
}

// A window on a private storage folder, tall (so that drawing has many lines to match), that
// records every message of its status bar.
struct Fixture {
    PrivateStorage storage;
    ModalWatcher modals;
    Window window;
    // Output is handed to the worker's output handler (on_output_received) and the rules are
    // put in force as their editor does, through driver.window(); so is the alert watch read.
    WindowDriver driver{window};
    QStringList statuses;

    Fixture() {
        QObject::connect(driver.status_bar(), &QStatusBar::messageChanged, driver.status_bar(),
                         [this](const QString& text) { statuses << text; });
        window.resize(800, 1400);
        window.show();
    }
    // Delivers `text` as one read from the event loop, while `answering` watches.
    void receive(const QString& text) {
        bool received = false;
        QTimer::singleShot(0, &window, [&] {
            driver.window().on_output_received(text);
            received = true;
        });
        QVERIFY(wait_until([&] { return received; }, 120000));
    }
    // Waits for the status bar's messages about `patterns` (the warnings reach it queued),
    // lets the window draw more, and checks that each was shown once.
    void check_named_once(const QStringList& patterns) {
        QStringList named;
        for (const QString& pattern : patterns)
            named << UserPattern::stopped_message(pattern);
        QVERIFY2(wait_until(
                     [&] {
                         return std::all_of(named.begin(), named.end(),
                                            [&](const QString& n) { return statuses.contains(n); });
                     },
                     5000),
                 qPrintable(statuses.join(u" | "_s)));
        QTest::qWait(200); // more repaints, more lines matched
        for (const QString& n : named)
            QCOMPARE(statuses.count(n), 1);
        QVERIFY(named.contains(driver.status()));
        QVERIFY(modals.boxes.isEmpty());
    }
};

} // namespace

class TestPatternLimits : public QObject {
    Q_OBJECT

private slots:
    // The limit bounds every pattern, also one that sets a higher limit of its own; a lower one
    // it sets is kept; ordinary patterns still match on a long line.
    void limit_data() {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("matches");
        QTest::addColumn<bool>("stops");
        const QString as = u"key aaaaaaaaaaaaaaaaaaaaaaaa done!"_s;
        QTest::newRow("nested repeats") << u"(a+)+$"_s << as << false << true;
        QTest::newRow("its own higher limit")
            << u"(*LIMIT_MATCH=5000000)(a+)+$"_s << as << false << true;
        QTest::newRow("after other start options")
            << u"(*UTF)(*NO_JIT)(*LIMIT_MATCH=9000000)(a+)+$"_s << as << false << true;
        QTest::newRow("its own lower limit")
            << u"(*LIMIT_MATCH=50)(a+)+$"_s << u"aaaaaaaaaa!"_s << false << true;
        QTest::newRow("within its own lower limit")
            << u"(*LIMIT_MATCH=50)a+$"_s << u"aaaaaaaaaa"_s << true << false;
        QTest::newRow("a match before it gives up")
            << u"x|(a+)+$"_s << u"x "_s + as << true << true;
        QTest::newRow("a verb first is no start option")
            << u"(*FAIL)|(a+)+$"_s << as << false << true;
        // A 5 M-character line with its match near the end.
        const QString long_line = QString(5'000'000, u'x') + u" ERROR 12.5 R"_s;
        QTest::newRow("a word, long line") << u"ERROR"_s << long_line << true << false;
        QTest::newRow("dot star, long line") << u"E.*R"_s << long_line << true << false;
        QTest::newRow("a number, long line") << u"\\d+\\.\\d+"_s << long_line << true << false;
        QTest::newRow("case") << u"error"_s << u"an ERROR"_s << true << false;
    }
    void limit() {
        QFETCH(QString, pattern);
        QFETCH(QString, text);
        QFETCH(bool, matches);
        QFETCH(bool, stops);
        LogCapture capture;
        const UserPattern expression(pattern, QRegularExpression::CaseInsensitiveOption);
        QVERIFY2(expression.isValid(), qPrintable(expression.errorString()));
        QCOMPARE(expression.pattern(), pattern);
        QCOMPARE(expression.stops_on(text), stops);
        QVERIFY(capture.messages("WARNING").isEmpty()); // trying names nothing
        bool found = false;
        expression.each_match(text, [&](qsizetype, qsizetype) {
            found = true;
            return true;
        });
        QCOMPARE(found, matches);
        QCOMPARE(expression.matches(text), matches);
        // Named once, however often it gives up; a copy shares that.
        const UserPattern copy = expression;
        copy.matches(text);
        QCOMPARE(capture.messages("WARNING"),
                 stops ? QStringList{UserPattern::stopped_message(pattern)} : QStringList{});
    }

    // Errors are told where the user wrote them.
    void error_offsets_data() {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<qsizetype>("offset");
        QTest::newRow("plain") << u"err(or"_s << qsizetype(6);
        QTest::newRow("after start options") << u"(*UTF)(*LIMIT_MATCH=10)err(or"_s << qsizetype(29);
        QTest::newRow("a malformed start option") << u"(*LIMIT_MATCH=x)a"_s << qsizetype(14);
        QTest::newRow("valid") << u"err(or)"_s << qsizetype(-1);
    }
    void error_offsets() {
        QFETCH(QString, pattern);
        QFETCH(qsizetype, offset);
        const UserPattern expression(pattern);
        QCOMPARE(expression.isValid(), offset < 0);
        QCOMPARE(expression.patternErrorOffset(), offset);
        QCOMPARE(expression.patternErrorOffset(), QRegularExpression(pattern).patternErrorOffset());
    }

    // A rule with Alert over 300 lines arriving at once: the window answers, the lines where
    // the pattern gives up neither alert nor are coloured, the others do.
    void rule_with_alert_data() { patterns_and_lines(); }
    void rule_with_alert() {
        QFETCH(QString, pattern);
        QFETCH(QString, bad);
        QFETCH(QString, good);
        Fixture f;
        velqor::HighlightRule rule;
        rule.pattern = pattern;
        rule.regular_expression = true;
        rule.alert = true;
        f.driver.window().apply_highlight_rules({rule});
        QTest::qWait(50);
        {
            const Answering answering;
            f.receive(lines_of(bad, good));
            QTest::qWait(200);
            QVERIFY2(answering.worst_ms() < answer_bound_ms,
                     qPrintable(u"%1 ms"_s.arg(answering.worst_ms())));
        }
        QCOMPARE(f.driver.window().alert_watch->lines(),
                 (std::vector<int>{0, 50, 100, 150, 200, 250}));
        f.check_named_once({pattern});
    }

    // Many such rules over a few thousand lines in one read: the lines are looked at in
    // slices, and every line that alerts is found in the end, in order.
    void many_rules_with_alert() {
        Fixture f;
        std::vector<velqor::HighlightRule> rules;
        for (int i = 0; i < 40; ++i) {
            velqor::HighlightRule rule;
            rule.pattern = i % 2 == 0 ? u"^(\\w+\\s?)*$"_s : u"(a+)+$"_s;
            rule.regular_expression = true;
            rule.alert = true;
            rules.push_back(rule);
        }
        f.driver.window().apply_highlight_rules(rules);
        QTest::qWait(50);
        QString text;
        std::vector<int> expected;
        for (int i = 0; i < 3000; ++i) {
            if (i % 50 == 0) {
                text += u"all ports up\n"_s;
                expected.push_back(i);
            } else {
                text += i % 2 == 0
                            ? u"link up on port three rate one hundred full duplex flow ok!\n"_s
                            : u"key aaaaaaaaaaaaaaaaaaaaaaaa done!\n"_s;
            }
        }
        {
            const Answering answering;
            f.receive(text);
            QVERIFY(
                wait_until([&] { return f.driver.window().alert_watch->count() == 60; }, 120000));
            QTest::qWait(200);
            QVERIFY2(answering.worst_ms() < answer_bound_ms,
                     qPrintable(u"%1 ms"_s.arg(answering.worst_ms())));
        }
        QCOMPARE(f.driver.window().alert_watch->lines(), expected);
        QCOMPARE(f.driver.alert_button()->text(), u"60 alerts \u2014 ^(\\w+\\s?)*$"_s);
        f.check_named_once({u"^(\\w+\\s?)*$"_s, u"(a+)+$"_s});
    }

    // With a history limit, lines that the next read drops are looked at before they go, also
    // when the rules take longer than a slice and no event comes between the reads.
    void alerts_before_a_limit_drops_them() {
        Fixture f;
        std::vector<velqor::HighlightRule> rules;
        for (int i = 0; i < 40; ++i) {
            velqor::HighlightRule rule;
            rule.pattern = i % 2 == 0 ? u"^(\\w+\\s?)*$"_s : u"(a+)+$"_s;
            rule.regular_expression = true;
            rule.alert = true;
            rules.push_back(rule);
        }
        f.driver.window().apply_highlight_rules(rules);
        f.driver.window().set_history_limit(100);
        QTest::qWait(50);
        for (int read = 0; read < 15; ++read) {
            QString text;
            for (int i = read * 200; i < (read + 1) * 200; ++i)
                text += i % 50 == 0 ? u"all ports up\n"_s
                                    : u"link up on port three rate one hundred full duplex!\n"_s;
            f.receive(text);
        }
        QVERIFY2(wait_until([&] { return f.driver.window().alert_watch->count() == 60; }, 30000),
                 qPrintable(QString::number(f.driver.window().alert_watch->count())));
    }

    // Filter: the lines where the pattern gives up are hidden, in short slices.
    void filter_data() { patterns_and_lines(); }
    void filter() {
        QFETCH(QString, pattern);
        QFETCH(QString, bad);
        QFETCH(QString, good);
        Fixture f;
        f.receive(lines_of(bad, good));
        QTest::qWait(50);
        velqor::FilterBar* bar = f.driver.filter_bar();
        auto* layout = qobject_cast<velqor::CaptureLayout*>(
            f.driver.output_view()->document()->documentLayout());
        QVERIFY(layout);
        f.driver.pane()->filter();
        bar->regular_expression->setChecked(true);
        {
            const Answering answering;
            QTimer::singleShot(0, bar, [&] { bar->field->setText(pattern); });
            QVERIFY(wait_until(
                [&] { return layout->filtering() && layout->filter_count().complete; }, 120000));
            QTest::qWait(200);
            QVERIFY2(answering.worst_ms() < answer_bound_ms,
                     qPrintable(u"%1 ms"_s.arg(answering.worst_ms())));
        }
        QCOMPARE(bar->count_label->text(), u"6 of 300 lines"_s);
        f.check_named_once({pattern});
    }

    // Find: the lines where the pattern gives up have no matches; searching and marking the
    // matches in view keep the window answering.
    void find_data() { patterns_and_lines(); }
    void find() {
        QFETCH(QString, pattern);
        QFETCH(QString, bad);
        QFETCH(QString, good);
        Fixture f;
        f.receive(lines_of(bad, good));
        QTest::qWait(50);
        velqor::FindBar* bar = f.driver.find_bar();
        f.driver.pane()->find();
        bar->regular_expression->setChecked(true);
        {
            const Answering answering;
            QTimer::singleShot(0, bar, [&] { bar->field->setText(pattern); });
            QVERIFY(
                wait_until([&] { return bar->count_label->text().endsWith(u" of 6"_s); }, 120000));
            QTest::qWait(200);
            QVERIFY2(answering.worst_ms() < answer_bound_ms,
                     qPrintable(u"%1 ms"_s.arg(answering.worst_ms())));
        }
        f.check_named_once({pattern});
        // The warning was the find's: it goes with the bar.
        QTest::keyClick(bar->field, Qt::Key_Escape);
        QVERIFY(!bar->isVisible());
        QCOMPARE(f.driver.status(), QString());
    }

    // The rules' editor tries each regular expression on ordinary log text when saved and
    // asks whether to keep one that gives up there; ordinary ones pass without a question.
    void editor_warns_of_a_pattern_that_gives_up() {
        PrivateStorage storage;
        ModalWatcher modals;
        const auto rule = [](const QString& pattern, bool regular_expression) {
            velqor::HighlightRule r;
            r.pattern = pattern;
            r.regular_expression = regular_expression;
            return r;
        };
        const std::vector<velqor::HighlightRule> ordinary{
            rule(u"ERROR"_s, false),         rule(u"err(or)?\\s*\\d+"_s, true),
            rule(u"^\\d{4}-\\d\\d"_s, true), rule(u"E.*R"_s, true),
            rule(u"(\\w+)\\s+\\1"_s, true),  rule(u"(lost|late) frame"_s, true)};
        {
            velqor::HighlightRulesDialog dialog(ordinary);
            dialog.accept();
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            QVERIFY(modals.boxes.isEmpty());
        }
        std::vector<velqor::HighlightRule> with_bad = ordinary;
        with_bad.push_back(rule(u"^(\\w+\\s?)*$"_s, true));
        velqor::HighlightRulesDialog dialog(with_bad);
        dialog.accept(); // the question is answered Yes: kept
        QCOMPARE(modals.questions.size(), 1);
        QCOMPARE(modals.questions[0].text,
                 u"This pattern gives up on an ordinary test line: too much backtracking.\n\n"
                 u"Rule 7: ^(\\w+\\s?)*$\n\n"
                 u"Lines where a pattern gives up are neither coloured nor alerted. Keep the "
                 u"rules as they are?"_s);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(dialog.rules() == with_bad);
    }
};

QTEST_MAIN(TestPatternLimits)
#include "test_pattern_limits.moc"
