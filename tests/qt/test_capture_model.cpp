// The pane against a reference model of the capture, side by side: a seeded random sequence of
// the device's output (cut at random byte positions, inside colour sequences, UTF-8 characters
// and CR LF, as reads cut it), a history limit going on and off, Filter, Find and its steps,
// highlight rules with alerts and F8, Follow Output on and off, and Clear. After every step the
// pane must agree with the model: the text Save writes, the colour of every character, the alert
// count, the lines the filter shows, Find's matches, the line F8 and Find go to, and the line at
// the top of a held view.
//
// The model is small on purpose: lines of text with a colour per character, written the way a
// terminal would. Set VELQOR_MODEL_SEED to replay a failure (the seed is printed with it) and
// VELQOR_MODEL_STEPS to run longer.
#include "commands/alert_watch.h"
#include "commands/highlight_rule.h"
#include "connection/output_chunk.h"
#include "core/ansi_colours.h"
#include "core/ansi_stream.h"
#include "core/utf8_stream.h"
#include "pane/ansi_splitter.h"
#include "pane/capture_layout.h"
#include "pane/capture_search.h"
#include "pane/filter_bar.h"
#include "pane/find_bar.h"
#include "pane/output_pane.h"
#include "support.h"
#include "window/velqor_debug_window.h"
#include "window_driver.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>

#include <deque>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;
using Window = VelqorDebugLoggingToolWindow;

namespace {

constexpr int plain = -1; // the default colour, in the model

// ---- the reference model --------------------------------------------------------------------

struct Line {
    QString text;
    std::vector<int> colours; // one per UTF-16 unit
    bool alerted = false;
};

struct Model {
    std::deque<Line> lines; // complete lines, oldest first
    Line open;              // the line being written
    int colour = plain;
    int limit = 0;      // lines kept, 0: all
    QString alert_word; // the one rule with Alert, or none
    int alerts = 0;     // lines that alerted since the last Clear
    QString filter;     // lines shown hold this (any case); empty: every line
    QString find;       // Find's text, or none

    // The device's text, as decoded (colour sequences of the generator's grammar only).
    void take(const QString& text) {
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text[i];
            if (c == u'\x1b' && i + 1 < text.size() && text[i + 1] == u'[') {
                const qsizetype m = text.indexOf(u'm', i);
                const QString code = text.mid(i + 2, m - i - 2);
                if (code == u"0")
                    colour = plain;
                else if (code.size() == 2 && (code[0] == u'3' || code[0] == u'9') &&
                         code[1] >= u'0' && code[1] <= u'7')
                    colour = (code[0] == u'9' ? 8 : 0) + code[1].digitValue();
                i = m;
            } else if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
                continue; // the LF ends the line
            } else if (c == u'\n') {
                end_line();
            } else {
                open.text += c;
                open.colours.push_back(colour);
            }
        }
    }
    void end_line() {
        if (!alert_word.isEmpty() && open.text.contains(alert_word, Qt::CaseInsensitive)) {
            open.alerted = true;
            ++alerts;
        }
        lines.push_back(std::move(open));
        open = {};
        drop();
    }
    void drop() {
        while (limit > 0 && int(lines.size()) > limit)
            lines.pop_front();
    }
    void clear() {
        lines.clear();
        open = {};
        alerts = 0;
    }
    // Every paragraph, the open line last.
    int paragraphs() const { return int(lines.size()) + 1; }
    const Line& paragraph(int i) const { return i < int(lines.size()) ? lines[i] : open; }
    QString text() const {
        QString all;
        for (const Line& line : lines)
            all += line.text + u'\n';
        return all + open.text;
    }
    bool shown(int i) const {
        return filter.isEmpty() || paragraph(i).text.contains(filter, Qt::CaseInsensitive);
    }
    int find_count() const {
        int count = 0;
        for (int i = 0; i < paragraphs(); ++i) {
            const QString& text = paragraph(i).text;
            for (qsizetype at = text.indexOf(find, 0, Qt::CaseInsensitive); at >= 0;
                 at = text.indexOf(find, at + find.size(), Qt::CaseInsensitive))
                ++count;
        }
        return count;
    }
};

// ---- the device's output --------------------------------------------------------------------

// Makes the device's text in tokens: words (ASCII and not, a character outside the BMP),
// colour sequences (ones that change nothing too), line ends (CR LF and LF). Every line
// starts with its own number, so a line is known by its first word.
class Device {
public:
    explicit Device(quint32 seed) : random_(seed) {}
    QRandomGenerator& random() { return random_; }

    // Some tokens; ends on a token boundary (never inside a CR LF).
    QString some_output() {
        QString text;
        const int tokens = 1 + int(random_.bounded(40));
        for (int t = 0; t < tokens; ++t) {
            if (at_line_start_) {
                text += u"#%1 "_s.arg(next_line_++);
                at_line_start_ = false;
            }
            switch (random_.bounded(12)) {
            case 0:
                text += random_.bounded(2) ? u"\r\n"_s : u"\n"_s;
                at_line_start_ = true;
                break;
            case 1:
            case 2: {
                static const char* codes[] = {"31", "32", "33", "34", "91", "92", "96", "97",
                                              "30", "37", "90", "0",  "0",  "1",  "38", "99"};
                text += u"\x1b[%1m"_s.arg(QLatin1String(codes[random_.bounded(16)]));
                break;
            }
            default: {
                static const QString words[] = {u"ERROR"_s,   u"error"_s,      u"warn"_s,
                                                u"boot"_s,    u"ok"_s,         u"fr\u00e9quence"_s,
                                                u"\u20ac5"_s, u"\U0001F600"_s, u"0x7f"_s,
                                                u"tail"_s,    u"<b>"_s,        u"a&b"_s};
                text += words[random_.bounded(12)];
                text += u' ';
            }
            }
        }
        return text;
    }

private:
    QRandomGenerator random_;
    int next_line_ = 0;
    bool at_line_start_ = true;
};

// The connection thread's side of a read: UTF-8 kept across reads, the colour in effect carried
// into the next read.
// The worker's steps for each read: UTF-8, then text and colours.
struct Reads {
    velqor::Utf8Stream utf8;
    velqor::ChunkStream chunks;
    velqor::OutputChunk pass(const QByteArray& bytes, qint64 arrived_ms) {
        chunks.add(QString::fromStdString(utf8.decode(bytes.toStdString())), arrived_ms);
        return chunks.take();
    }
};

QColor colour_of(int colour, const QColor& default_colour) {
    return colour == plain ? default_colour : velqor::to_qcolor(velqor::ansi_colours[colour].rgb);
}

// ---- the pane, driven as the user and the worker drive it ----------------------------------

struct Pane {
    PrivateStorage storage;
    ModalWatcher modals;
    std::unique_ptr<Window> window = std::make_unique<Window>();
    Window& w = *window;
    // The worker's reads go to its output handler (on_output_chunk) and the limit and the rules
    // are set as their boxes set them, through driver.window(); the alert watch's count is read
    // there too, as the model counts alerts with the window's status bar out of the picture.
    WindowDriver driver{w};
    Reads reads;
    qint64 now_ms = 1'700'000'000'000;

    Pane() {
        w.resize(800, 400);
        QVERIFY(driver.show());
    }
    QTextDocument* document() const { return driver.output_view()->document(); }
    velqor::CaptureLayout* layout() const {
        return qobject_cast<velqor::CaptureLayout*>(document()->documentLayout());
    }
    velqor::FilterBar* filter_bar() const { return driver.filter_bar(); }
    velqor::FindBar* find_bar() const { return driver.find_bar(); }

    // The device's `text` in reads cut at random byte positions.
    void output(const QString& text, QRandomGenerator& random) {
        const QByteArray bytes = text.toUtf8();
        qsizetype at = 0;
        while (at < bytes.size()) {
            const qsizetype size = 1 + qsizetype(random.bounded(int(bytes.size() - at)));
            now_ms += 7;
            const velqor::OutputChunk read = reads.pass(bytes.mid(at, size), now_ms);
            at += size;
            if (!read.text.isEmpty())
                driver.window().on_output_chunk(read);
        }
    }
    // The paragraph at the top of the view.
    QTextBlock top_block() const {
        return driver.output_view()->cursorForPosition(QPoint(4, 2)).block();
    }
};

// The first word of a line: its number.
QString number_of(const QString& line) {
    return line.section(u' ', 0, 0);
}

} // namespace

class TestCaptureModel : public QObject {
    Q_OBJECT

private slots:
    void pane_agrees_with_the_model();
};

void TestCaptureModel::pane_agrees_with_the_model() {
    const quint32 seed = qEnvironmentVariableIsSet("VELQOR_MODEL_SEED")
                             ? qEnvironmentVariable("VELQOR_MODEL_SEED").toUInt()
                             : quint32(QRandomGenerator::global()->generate());
    const int steps = qEnvironmentVariableIsSet("VELQOR_MODEL_STEPS")
                          ? qEnvironmentVariableIntValue("VELQOR_MODEL_STEPS")
                          : 20000;
    qInfo("seed %u (replay with VELQOR_MODEL_SEED=%u), %d steps", seed, seed, steps);

    Device device(seed);
    QRandomGenerator& random = device.random();
    Model model;
    Pane pane;
    WindowDriver& driver = pane.driver;
    const QColor default_colour = pane.layout()->colour_at(0);
    QStringList history; // the steps so far, for the failure's message
    // Find shows its first match once one is found, which may be after text arrives: the view
    // then moves on purpose.
    bool find_showed = false;
    QObject::connect(pane.find_bar(), &velqor::FindBar::showing_match, pane.find_bar(),
                     [&] { find_showed = true; });

    // Where a step's check failed: the step, the seed, and the last steps.
    auto failed = [&](int step, const QString& what) {
        return u"step %1 (seed %2, limit %3, filter '%4', find '%5', %6): %7\nlast steps: %8"_s
            .arg(step)
            .arg(seed)
            .arg(model.limit)
            .arg(model.filter, model.find,
                 driver.pane()->following() ? u"following"_s : u"holding"_s, what,
                 history.mid(std::max<qsizetype>(0, history.size() - 12)).join(u"; "));
    };

    for (int step = 0; step < steps; ++step) {
        const quint32 roll = random.bounded(100);
        std::optional<QString> held_top; // the line at the top of a held view, before the step
        if (!driver.pane()->following()) {
            const QTextBlock top = pane.top_block();
            if (top.isValid() && top.text().startsWith(u'#'))
                held_top = number_of(top.text());
        }
        find_showed = false;
        if (roll < 62) {
            const QString text = device.some_output();
            history << u"output %1"_s.arg(QString(text)
                                              .replace(u'\x1b', u"\\e"_s)
                                              .replace(u'\n', u"\\n"_s)
                                              .replace(u'\r', u"\\r"_s));
            model.take(text);
            pane.output(text, random);
        } else if (roll < 67) {
            static const int limits[] = {0, 3, 10, 40};
            model.limit = limits[random.bounded(4)];
            history << u"limit %1"_s.arg(model.limit);
            driver.window().set_history_limit(model.limit);
            model.drop();
        } else if (roll < 72) {
            static const QString words[] = {QString(), u"error"_s, u"#1"_s, u"ok"_s, u"\u20ac"_s};
            model.filter = words[random.bounded(5)];
            history << u"filter '%1'"_s.arg(model.filter);
            if (model.filter.isEmpty()) {
                pane.filter_bar()->close_bar();
            } else {
                driver.trigger(u"filter_action"_s);
                pane.filter_bar()->field->setText(model.filter);
            }
            held_top.reset(); // lines above the view come and go
        } else if (roll < 77) {
            static const QString words[] = {QString(), u"error"_s, u"boot"_s, u"a&"_s,
                                            u"\U0001F600"_s};
            model.find = words[random.bounded(5)];
            history << u"find '%1'"_s.arg(model.find);
            if (model.find.isEmpty()) {
                pane.find_bar()->close_bar();
            } else {
                driver.trigger(u"find_action"_s);
                pane.find_bar()->field->setText(model.find);
                QVERIFY(wait_until([&] { return pane.find_bar()->search().complete(); }));
            }
            held_top.reset(); // Find shows its first match
        } else if (roll < 81) {
            static const QString words[] = {QString(), u"error"_s, u"warn"_s};
            model.alert_word = words[random.bounded(3)];
            history << u"alert on '%1'"_s.arg(model.alert_word);
            std::vector<velqor::HighlightRule> rules;
            if (!model.alert_word.isEmpty()) {
                velqor::HighlightRule rule;
                rule.pattern = model.alert_word;
                rule.alert = true;
                rules.push_back(rule);
            }
            // Lines already there are not looked at again (those that alerted stay alerts);
            // the one being written will be.
            driver.window().apply_highlight_rules(rules);
        } else if (roll < 85) {
            history << u"F8"_s;
            driver.trigger(u"next_alert_action"_s);
            held_top.reset(); // F8 shows the line
            const QTextBlock block = driver.output_view()->textCursor().block();
            bool any = false; // an alerting line the filter shows
            for (int i = 0; i < int(model.lines.size()); ++i)
                any = any || (model.lines[i].alerted && model.shown(i));
            if (any) {
                const int i = block.blockNumber();
                QVERIFY2(i < int(model.lines.size()) && model.lines[i].alerted,
                         qPrintable(failed(step, u"F8 went to a line that did not alert: "_s +
                                                     block.text())));
                QVERIFY2(model.shown(i),
                         qPrintable(failed(step, u"F8 went to a hidden line: "_s + block.text())));
            }
        } else if (roll < 89) {
            history << u"find next"_s;
            if (!model.find.isEmpty()) {
                QVERIFY(wait_until([&] { return pane.find_bar()->search().complete(); }));
                pane.find_bar()->next_button->click();
                held_top.reset(); // the match is shown
                const int at = pane.find_bar()->search().current_position();
                bool any = false; // a match in a line the filter shows
                for (int i = 0; i < model.paragraphs(); ++i)
                    any = any || (model.shown(i) && model.paragraph(i).text.contains(
                                                        model.find, Qt::CaseInsensitive));
                if (any && at >= 0) {
                    const QTextBlock block = pane.document()->findBlock(at);
                    QVERIFY2(
                        model.shown(block.blockNumber()),
                        qPrintable(failed(step, u"Find went to a hidden line: "_s + block.text())));
                }
            }
        } else if (roll < 96) {
            const bool follow = !driver.pane()->following();
            history << (follow ? u"follow"_s : u"hold"_s);
            driver.pane()->set_following(follow);
            held_top.reset();
        } else {
            history << u"clear"_s;
            driver.click_clear();
            model.clear();
            held_top.reset();
        }
        // The window's layouts settle as the user would see them: a bar opened or closed
        // changes the pane's height, and each level of widgets around it takes a pass.
        for (int pass = 0; pass < 4; ++pass) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
        }

        // ---- the pane agrees with the model ----
        // The text, as Save writes it.
        const QString text = driver.pane()->plain_text();
        const QString expected = model.text();
        if (text != expected) {
            qsizetype at = 0;
            while (at < text.size() && at < expected.size() && text[at] == expected[at])
                ++at;
            QFAIL(qPrintable(
                failed(step, u"the text differs at %1: pane '%2', model '%3'"_s.arg(at).arg(
                                 text.mid(at, 40), expected.mid(at, 40)))));
        }
        // The colour of every character.
        int position = 0;
        for (int i = 0; i < model.paragraphs(); ++i) {
            const Line& line = model.paragraph(i);
            for (std::size_t c = 0; c < line.colours.size(); ++c) {
                const QColor drawn = pane.layout()->colour_at(position + int(c));
                const QColor wanted = colour_of(line.colours[c], default_colour);
                if (drawn != wanted)
                    QFAIL(qPrintable(failed(
                        step,
                        u"line '%1', character %2: drawn %3, sent %4"_s.arg(line.text).arg(c).arg(
                            drawn.name(), wanted.name()))));
            }
            position += int(line.text.size()) + 1;
        }
        // The alerts.
        QVERIFY2(driver.window().alert_watch->count() == model.alerts,
                 qPrintable(failed(step, u"%1 alerts, the model has %2"_s
                                             .arg(driver.window().alert_watch->count())
                                             .arg(model.alerts))));
        // The lines the filter shows.
        if (!model.filter.isEmpty()) {
            QVERIFY(wait_until([&] { return pane.layout()->filter_count().complete; }));
            for (int i = 0; i < model.paragraphs(); ++i) {
                if (i == model.paragraphs() - 1 && model.open.text.isEmpty())
                    break; // an empty last paragraph is no line
                QVERIFY2(driver.pane()->line_hidden(i) != model.shown(i),
                         qPrintable(failed(step, u"line '%1' is %2"_s.arg(
                                                     model.paragraph(i).text,
                                                     model.shown(i) ? u"hidden"_s : u"shown"_s))));
            }
        }
        // Find's matches.
        if (!model.find.isEmpty()) {
            QVERIFY(wait_until([&] { return pane.find_bar()->search().complete(); }));
            const auto& matches = pane.find_bar()->search().matches();
            QVERIFY2(int(matches.size()) == model.find_count(),
                     qPrintable(failed(
                         step, u"Find has %1 matches of '%2', the model %3"_s.arg(matches.size())
                                   .arg(model.find)
                                   .arg(model.find_count()))));
        }
        // A held view keeps its top line while it is there and shown.
        if (held_top && !find_showed && !driver.pane()->following()) {
            int kept = -1;
            for (int i = 0; i < model.paragraphs(); ++i) {
                if (number_of(model.paragraph(i).text) == *held_top)
                    kept = i;
            }
            if (kept >= 0 && model.shown(kept)) {
                const QString top = number_of(pane.top_block().text());
                QVERIFY2(top == *held_top,
                         qPrintable(failed(step, u"the held view moved from line %1 to %2"_s.arg(
                                                     *held_top, top))));
            }
        }
    }
    QVERIFY(pane.modals.boxes.isEmpty());
}

QTEST_MAIN(TestCaptureModel)
#include "test_capture_model.moc"
