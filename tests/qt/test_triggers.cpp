// Triggers: the engine's matching and its guards, the triggers' file, and the window answering
// the simulator's login prompts.
#include "automation/trigger.h"
#include "automation/trigger_engine.h"
#include "commands/alert_watch.h"
#include "commands/order_buttons.h"
#include "commands/triggers_dialog.h"
#include "connection/output_chunk.h"
#include "support.h"
#include "window/velqor_debug_window.h"
#include "window_driver.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QScopeGuard>

#include <QTableWidget>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using velqor::Trigger;
using velqor::TriggerEngine;
using Triggers = velqor::LoadedList<Trigger>;
using Window = VelqorDebugLoggingToolWindow;

namespace {

// Flags: r regular expression, c match case, - off.
Trigger trigger(const QString& pattern, const QString& send = {}, const QString& flags = {}) {
    // Fields not set here keep Trigger's own defaults; tests that need an alert, a mark or a
    // cooldown set them on the result. With no flags the trigger is plain text, ignores case and
    // is on, since '-' is the one flag that turns something off.
    Trigger t;
    t.pattern = pattern;
    t.send = send;
    t.regular_expression = flags.contains(u'r');
    t.match_case = flags.contains(u'c');
    t.on = !flags.contains(u'-');
    return t;
}

// Makes the parent folders too, so a test can write into storage that is still empty. The file
// closes when the helper returns, so whoever opens it next finds all the bytes. A failed check
// returns from this helper alone: the calling test is marked failed but runs on.
void write_file(const QString& path, const QByteArray& bytes) {
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The program's own encoder, so the window tests start from a file in the form the editor is later
// expected to write.
QByteArray triggers_json(const std::vector<Trigger>& triggers) {
    return Trigger::encode(triggers);
}

} // namespace

// The engine and parser tests work without a window. The window tests share an order:
// PrivateStorage first, then the files in it, then the Window, which has already read them once it
// is constructed. A slot with a _data partner runs once per row.
class TestTriggers : public QObject {
    Q_OBJECT

private slots:
    // Each read is fed as the worker makes it (ChunkStream: colour sequences out, across reads);
    // one starting with '@' is local text (an echo). The clock moves `step_ms` per read. What
    // fired, in order, and which triggers paused themselves.
    void engine_data() {
        // Columns are filled by position, so the values of a row below must come in this order and
        // with exactly these types.
        QTest::addColumn<std::vector<Trigger>>("triggers");
        QTest::addColumn<QStringList>("reads");
        QTest::addColumn<int>("step_ms");
        QTest::addColumn<QStringList>("fired");
        QTest::addColumn<QString>("stopped");
        const Trigger login = trigger(u"login: "_s, u"root"_s);
        const Trigger ping = trigger(u"ping"_s, u"ping"_s);
        // The reads join into one unfinished line, "login: xy login: ". The pattern stands in it
        // twice, yet the trigger has already fired on that line and stays silent.
        QTest::newRow("a prompt fires once however it grows")
            << std::vector{login} << QStringList{u"log"_s, u"in: "_s, u"x"_s, u"y login: "_s} << 10
            << QStringList{u"login: "_s} << QString();
        // The line break after "root" ends the first prompt's line, which frees the trigger for
        // the new one. "Login incorrect" is no match even though case is ignored: the pattern has
        // a colon after "login".
        QTest::newRow("its line ended, the next prompt fires again")
            << std::vector{login}
            << QStringList{u"login: "_s, u"root\r\nLogin incorrect\r\nlogin: "_s} << 10
            << QStringList{u"login: "_s, u"login: "_s} << QString();
        // Each rewritten digit would match again, but no line break comes before the last read.
        // Reads are 1000 ms apart, so it is the once-a-line rule that holds the count at one and
        // not the limit per second.
        QTest::newRow("a countdown fires once")
            << std::vector{trigger(u"autoboot: +\\d"_s, u" "_s, u"r"_s)}
            << QStringList{u"Hit any key to stop autoboot:  3"_s, u"\b\b\b 2"_s, u"\b\b\b 1"_s,
                           u"\b\b\b 0\r\n"_s}
            << 1000 << QStringList{u"autoboot: +\\d"_s} << QString();
        QTest::newRow("a pattern cut across three reads")
            << std::vector{trigger(u"Password:"_s)} << QStringList{u"P"_s, u"assw"_s, u"ord: "_s}
            << 10 << QStringList{u"Password:"_s} << QString();
        // The green sequence is cut between "\x1b[3" and "2m". The stream has to hold the first
        // half until the rest comes, or "2m" would land inside "login: " and break the match.
        QTest::newRow("colour sequences inside the match, one cut across reads")
            << std::vector{login, trigger(u"ERROR 42"_s, {}, u"c"_s)}
            << QStringList{u"\x1b[1mlo\x1b[3"_s, u"2mgin\x1b[0m: "_s,
                           u"\r\nE\x1b[31mRROR\x1b[0m 42\r\n"_s}
            << 10 << QStringList{u"login: "_s, u"ERROR 42"_s} << QString();
        // Firing follows the place in the line, not the order of the list: b at column 0 comes
        // before a at column 2, though a is listed first. The later a and b on the same line fire
        // nothing more.
        QTest::newRow("a match consumes the line up to it")
            << std::vector{trigger(u"a"_s), trigger(u"b"_s)} << QStringList{u"b a a b\r\n"_s} << 10
            << QStringList{u"b"_s, u"a"_s} << QString();
        QTest::newRow("match case, and off")
            << std::vector{trigger(u"ERROR"_s, {}, u"c"_s), trigger(u"warn"_s, {}, u"-"_s)}
            << QStringList{u"error warn\r\n"_s, u"ERROR\r\n"_s} << 10 << QStringList{u"ERROR"_s}
            << QString();
        // The '@' reads reach the engine as the end of a line, without their text, so there is
        // nothing in them to match.
        QTest::newRow("its own echo does not fire it")
            << std::vector{ping} << QStringList{u"ping\r\n"_s, u"@ping\n"_s, u"@ping\n"_s} << 10
            << QStringList{u"ping"_s} << QString();
        // Without the echo's line end the third read would make "login: login: " on one line, and
        // the second prompt would go unanswered.
        QTest::newRow("an echo ends the prompt's line")
            << std::vector{login} << QStringList{u"login: "_s, u"@root\n"_s, u"login: "_s} << 10
            << QStringList{u"login: "_s, u"login: "_s} << QString();
        // Twelve lines are two more than the limit lets through in one second; the three rows that
        // use them differ in the clock's step or the cooldown.
        QStringList twelve;
        for (int i = 0; i < 12; ++i)
            twelve << u"ping\r\n"_s;
        QStringList fired_ten;
        for (int i = 0; i < TriggerEngine::max_per_second; ++i)
            fired_ten << u"ping"_s;
        // At 50 ms a step the ten firings fall at 0 to 450 ms and the eleventh match, at 500 ms,
        // pauses ping. The login prompt at 600 ms still fires: the pause belongs to one trigger,
        // not to the engine.
        QTest::newRow("past 10 a second it pauses itself")
            << std::vector{ping, login} << (twelve + QStringList{u"login: "_s}) << 50
            << (fired_ten + QStringList{u"login: "_s}) << u"ping"_s;
        // At 100 ms a step the eleventh match comes at 1000 ms, a full second after the first, so
        // no second holds more than ten and all twelve fire.
        QTest::newRow("10 a second it keeps")
            << std::vector{ping} << twelve << 100 << (fired_ten + QStringList{u"ping"_s, u"ping"_s})
            << QString();
        // Two million characters come without a line break before the prompt. The anchored pattern
        // matches whether the line is held whole or just its end, as both begin with x.
        QTest::newRow("the end of a very long line")
            << std::vector{trigger(u"^x+login: "_s, u"root"_s, u"r"_s)}
            << QStringList{QString(1'000'000, u'x'), QString(1'000'000, u'x'), u"login: "_s} << 10
            << QStringList{u"^x+login: "_s} << QString();
        // Matches come every 100 ms from 0 to 1100. With 250 ms to wait, those at 0, 300, 600 and
        // 900 fire; the next would be at 1200, after the last read.
        Trigger cooled = ping;
        cooled.cooldown_ms = 250;
        QTest::newRow("cooldown") << std::vector{cooled} << twelve << 100
                                  << QStringList{u"ping"_s, u"ping"_s, u"ping"_s, u"ping"_s}
                                  << QString();
    }
    void engine() {
        QFETCH(std::vector<Trigger>, triggers);
        QFETCH(QStringList, reads);
        QFETCH(int, step_ms);
        QFETCH(QStringList, fired);
        QFETCH(QString, stopped);
        TriggerEngine engine;
        // The clock starts at 0, so a first firing at time 0 must not be mistaken for one that
        // never happened.
        qint64 now = 0;
        engine.set_clock([&now] { return now; });
        engine.set_triggers(triggers);
        QStringList seen;
        QStringList stops;
        connect(&engine, &TriggerEngine::fired, this,
                [&](const Trigger& t, int) { seen << t.pattern; });
        // The index counts in the list given to set_triggers. A failed check in here leaves the
        // lambda alone, but still fails the test.
        connect(&engine, &TriggerEngine::stopped_itself, this, [&](int index, const QString& m) {
            stops << triggers[std::size_t(index)].pattern;
            QCOMPARE(m, TriggerEngine::stopped_message(triggers[std::size_t(index)]));
            QVERIFY(m.contains(u"paused"_s));
        });
        velqor::ChunkStream stream;
        for (const QString& read : reads) {
            // The stream and the engine must both hear of the line's end, or one would go on with
            // a line the other has closed.
            if (read.startsWith(u'@')) {
                engine.line_ended();
                stream.line_ended();
            } else {
                stream.add(read, 0);
                engine.feed(stream.take().text);
            }
            // Moves after the read, echoes included, so the first read is at 0 and the nth at (n -
            // 1) * step_ms.
            now += step_ms;
        }
        QCOMPARE(seen, fired);
        // Joined, so a trigger that reported its pause twice would give "ping,ping" and fail the
        // row.
        QCOMPARE(stops.join(u','), stopped);
        // Counted by pattern, so the patterns within a row must differ. A match held back by
        // cooldown or pause is not a hit.
        for (std::size_t i = 0; i < triggers.size(); ++i)
            QCOMPARE(engine.hits(int(i)).count, int(fired.count(triggers[i].pattern)));
        if (!stopped.isEmpty()) {
            // Paused until the triggers are resumed; then at once again.
            engine.feed(u"ping\r\n");
            QCOMPARE(seen, fired);
            // The clock stands still at 650 ms here, with ten firings in the last second. Resuming
            // must therefore forget those firings as well as lift the pause, or the next ping
            // would stop the trigger again. The ping fed while paused is lost, not fired later.
            engine.set_paused(true);
            engine.feed(u"ping\r\n");
            engine.set_paused(false);
            engine.feed(u"ping\r\n");
            QCOMPARE(seen, fired + QStringList{u"ping"_s});
        }
    }

    // A trigger's alert counts the line it fired on (the prompt being written, or a complete
    // line before others of the same read); its mark is passed on.
    void alert_and_mark() {
        PrivateStorage storage;
        Trigger alerting = trigger(u"FAIL"_s);
        alerting.alert = true;
        alerting.mark = u"failed here"_s;
        write_file(storage.storage_folder() + u"/triggers.json"_s, triggers_json({alerting}));
        Window w;
        WindowDriver driver{w};
        // The session's output as the worker hands it over: through its pane (on purpose).
        auto* session = w.current_session();
        QStringList marks;
        connect(session, &velqor::DeviceSession::trigger_mark, this,
                [&](const QString& note) { marks << note; });
        session->show(velqor::styled_chunk(u"one\ntwo FAIL\nthree\nfour "_s));
        session->show(velqor::styled_chunk(u"FAIL"_s));
        QCOMPARE(w.alert_watch->count(), 2);
        QCOMPARE(w.alert_watch->lines(), (std::vector<int>{1, 3}));
        QCOMPARE(marks, QStringList({u"failed here"_s, u"failed here"_s}));
    }

    void file_content_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("problem");
        // An empty problem means that the content must load.
        QTest::newRow("defaults") << QByteArray(R"([{"pattern": "login: "}])") << QString();
        // Four backslashes here are two in the JSON and one in the pattern, e\d. Every key is
        // given, so the round trip below covers them all.
        QTest::newRow("everything")
            << QByteArray("[{\"pattern\": \"e\\\\d\", \"regular_expression\": true, "
                          "\"match_case\": true, \"on\": false, \"send\": \"root\", \"alert\": "
                          "true, \"mark\": \"booted\", \"cooldown_ms\": 1500}]")
            << QString();
        QTest::newRow("a flag as text")
            << QByteArray("[\n{\"pattern\": \"x\"},\n{\"pattern\": \"x\", \"on\": \"yes\"}]")
            << u"triggers.json line 3: \"on\" is true or false"_s;
        QTest::newRow("send as a number")
            << QByteArray(R"([{"pattern": "x", "send": 7}])")
            << u"triggers.json line 1: \"send\" is a text in quotes"_s;
        // The upper limit, 86400000 ms, is 24 hours.
        QTest::newRow("a negative cooldown")
            << QByteArray(R"([{"pattern": "x", "cooldown_ms": -1}])")
            << u"triggers.json line 1: \"cooldown_ms\" is a whole number of milliseconds from 0 "
               u"to 86400000"_s;
        QTest::newRow("a cooldown in quotes")
            << QByteArray(R"([{"pattern": "x", "cooldown_ms": "5"}])")
            << u"triggers.json line 1: \"cooldown_ms\" is a whole number of milliseconds from 0 "
               u"to 86400000"_s;
        // In a raw string \n stays a JSON escape. The text becomes two lines when it is parsed, so
        // the check has to look at the parsed value.
        QTest::newRow("two lines to send")
            << QByteArray(R"([{"pattern": "x", "send": "a\nb"}])")
            << u"triggers.json line 1: \"send\" is one line: it is sent like a typed command"_s;
        // The pattern is one character long; character 2, counted from 1, is the place just past
        // its end.
        QTest::newRow("invalid regex")
            << QByteArray("[{\"pattern\": \"(\", \"regular_expression\": true}]")
            << u"triggers.json line 1: invalid regular expression \"(\": "
               u"missing closing parenthesis at character 2"_s;
        QTest::newRow("no pattern") << QByteArray("[{\"pattern\": \"x\"},\n{\"send\": \"x\"}]")
                                    << u"triggers.json line 2: a trigger needs a pattern"_s;
        QTest::newRow("broken JSON") << QByteArray("[{\"pattern\": \"x\"}\n\n{]")
                                     << u"triggers.json line 3: missing value separator"_s;
        QTest::newRow("not a list") << QByteArray(R"({"pattern": "x"})")
                                    << u"triggers.json line 1: expected a list [ ... ]"_s;
    }
    void file_content() {
        QFETCH(QByteArray, content);
        QFETCH(QString, problem);
        const auto loaded = Triggers::parse(content);
        QCOMPARE(loaded.problem, problem);
        // One bad trigger refuses the whole list: "a flag as text" has a good first trigger and
        // still loads nothing.
        QCOMPARE(loaded.items.empty(), !problem.isEmpty());
        if (problem.isEmpty()) {
            // Compares the triggers and not the bytes, since the encoder need not lay the text out
            // as the row does.
            const auto again = Triggers::parse(Trigger::encode(loaded.items));
            QVERIFY(again.items == loaded.items);
        }
    }

    // The window answers a slow device's login prompts (no line breaks) from triggers.json:
    // each answer once, after its prompt, and the shell prompt is reached.
    void answers_the_login() {
        PrivateStorage storage;
        ModalWatcher modals;
        // The second pattern is anchored at both ends, so it matches when the prompt is all there
        // is on its line.
        write_file(storage.storage_folder() + u"/triggers.json"_s,
                   triggers_json({trigger(u"login: "_s, u"root"_s),
                                  trigger(u"^Password: $"_s, u"secret"_s, u"rc"_s)}));
        DeviceSim sim({u"--mode"_s, u"login"_s, u"--user"_s, u"root"_s, u"--password"_s,
                       u"secret"_s, u"--prompt-delay-ms"_s, u"100"_s});
        QVERIFY(sim.started());
        Window w;
        WindowDriver driver{w};
        w.show();
        driver.connect_to(sim.port());
        QVERIFY(wait_until([&] { return driver.pane_text().contains(u"shell\n# "_s); }));
        // "root" shows twice, once as the window's echo of what it sent and once as the device's;
        // the password shows just once, from the window.
        QCOMPARE(driver.pane_text(),
                 u"login: root\nroot\nPassword: secret\n\nWelcome to the Velqor debug shell\n# "_s);
        QCOMPARE(sim.received().count("root\r\n"), 1);
        QCOMPARE(sim.received().count("secret\r\n"), 1);
        const auto* engine = w.current_session()->triggers(); // the hit counts (on purpose)
        QCOMPARE(engine->hits(0).count, 1);
        QCOMPARE(engine->hits(1).count, 1);
        QVERIFY(engine->hits(1).last.isValid());
        QVERIFY(modals.boxes.isEmpty());
    }

    // The device doesn't echo; a trigger whose answer holds its own pattern fires once: the
    // window's echo of what it sent is not the device's output.
    void ignores_its_own_echo() {
        PrivateStorage storage;
        write_file(storage.storage_folder() + u"/triggers.json"_s,
                   triggers_json({trigger(u"ping"_s, u"ping again"_s)}));
        QTemporaryDir dir;
        const QString file = dir.filePath(u"output.bin"_s);
        write_file(file, "ping\r\n");
        DeviceSim sim({u"--mode"_s, u"file"_s, u"--file"_s, file});
        QVERIFY(sim.started());
        Window w;
        WindowDriver driver{w};
        w.show();
        driver.connect_to(sim.port());
        // Waits for the first answer, so that the pause after it covers the time in which a second
        // one would come.
        QVERIFY(sim.wait_received("ping again\r\n"));
        QTest::qWait(500); // what a loop would send meanwhile
        QCOMPARE(sim.received().count("ping again\r\n"), 1);
        QCOMPARE(driver.pane_text(), u"ping\nping again\n"_s);
    }

    // A device that echoes what it is sent, and a trigger that answers its own pattern: the
    // loop stops at 10 firings within the second, and the status bar says so.
    void stops_an_echo_loop() {
        PrivateStorage storage;
        // Login and password get the session to its welcome text, which sends the first "echo me".
        // The device echoes that, the fourth trigger answers, and its answer is echoed in turn.
        // Its index, 3, is used below.
        write_file(storage.storage_folder() + u"/triggers.json"_s,
                   triggers_json(
                       {trigger(u"login: "_s, u"root"_s), trigger(u"Password: "_s, u"pw"_s),
                        trigger(u"Welcome"_s, u"echo me"_s), trigger(u"echo me"_s, u"echo me"_s)}));
        DeviceSim sim({u"--mode"_s, u"login"_s, u"--prompt-delay-ms"_s, u"0"_s});
        QVERIFY(sim.started());
        Window w;
        WindowDriver driver{w};
        w.show();
        driver.connect_to(sim.port());
        QVERIFY(driver.wait_status(u"paused: it fired more than 10 times a second"_s));
        QVERIFY(driver.status().contains(u"echo me"_s));
        QTest::qWait(300); // what a loop would send meanwhile
        // Welcome's one, then the loop's ten.
        QCOMPARE(sim.received().count("echo me\r\n"), 1 + TriggerEngine::max_per_second);
        QVERIFY(w.current_session()->triggers()->stopped(3));
        // Edit ▸ Pause Triggers pauses the tab in front's; a tab coming to front shows its own
        // (and is left as it was). Paused and resumed, a tab's triggers are all on again.
        QAction* pause = driver.action(u"pause_triggers_action"_s);
        QVERIFY(pause->isCheckable());
        // The new tab comes to front, so the action triggered next pauses its triggers and leaves
        // the first tab's alone.
        const int second = driver.open_tab();
        pause->trigger();
        QVERIFY(driver.session(second)->triggers()->paused());
        driver.switch_to(0);
        QVERIFY(!pause->isChecked());
        QVERIFY(!driver.session(0)->triggers()->paused());
        // Being stopped by the limit and being paused by the user are separate states: the tab is
        // not paused, yet this trigger stays off.
        QVERIFY(driver.session(0)->triggers()->stopped(3));
        driver.switch_to(second);
        QVERIFY(pause->isChecked());
        driver.switch_to(0);
        // The first call pauses the tab and the second resumes it, which also frees the trigger
        // that had stopped itself.
        pause->trigger();
        pause->trigger();
        QVERIFY(!driver.session(0)->triggers()->paused());
        QVERIFY(!driver.session(0)->triggers()->stopped(3));
        QVERIFY(driver.session(second)->triggers()->paused());
    }

    // A triggers.json the program can't use is refused with its line; the other files are
    // read all the same, and the file is replaced only when the user says so after editing.
    void bad_files_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("problem");
        QTest::newRow("broken JSON") << QByteArray("[\n{\"pattern\": \"login: \"\n\"send\": 1}]")
                                     << u"triggers.json line 3: unterminated object"_s;
        QTest::newRow("wrongly typed")
            << QByteArray("[\n{\"pattern\": \"a\"},\n{\"pattern\": \"b\", \"alert\": 1}\n]")
            << u"triggers.json line 3: \"alert\" is true or false"_s;
        QByteArray huge = "[";
        while (huge.size() <= velqor::JsonList::max_file_size)
            huge += "{\"pattern\": \"login: \", \"send\": \"root\"},\n";
        // Closes the list without a trailing comma, so the JSON is valid and the refusal comes
        // from the size, not the syntax.
        huge += "{\"pattern\": \"x\"}]";
        QTest::newRow("huge") << huge << u"triggers.json: the file is too large"_s;
        QByteArray many = "[";
        // Counts up to and including max_count, which makes one trigger too many: 201 for a limit
        // of 200.
        for (std::size_t i = 0; i <= Trigger::max_count; ++i)
            many += "{\"pattern\": \"x\"},\n";
        // The last entry ends in a comma and a line break. The break becomes the closing bracket
        // and the comma a space, which leaves a valid list.
        many.back() = ']';
        many[many.size() - 2] = ' ';
        QTest::newRow("too many") << many << u"triggers.json: more than 200 triggers"_s;
    }
    void bad_files() {
        QFETCH(QByteArray, content);
        QFETCH(QString, problem);
        PrivateStorage storage;
        const QString path = storage.storage_folder() + u"/triggers.json"_s;
        write_file(path, content);
        const QByteArray buttons = R"([{"label": "Reboot", "commands": ["reboot"]}])";
        write_file(storage.storage_folder() + u"/command_buttons.json"_s, buttons);
        Window w;
        WindowDriver driver{w};
        // The window is not shown in this test, so isVisible() would be false whatever the label's
        // state; isVisibleTo() tells whether it would appear with the window.
        QVERIFY(driver.file_warning()->isVisibleTo(&w));
        QVERIFY(driver.file_warning()->text().contains(problem));
        QVERIFY(w.triggers().empty());
        QCOMPARE(driver.user_buttons().size(), 1); // nothing else lost
        // The editor opens empty; OK asks before replacing the file: No keeps it.
        auto* watch = new QTimer(&w);
        int questions = 0;
        // The action below blocks while a dialog is open, so the answers come from this timer
        // inside the dialog's event loop. It repeats because two dialogs come in turn: the editor,
        // then the question.
        connect(watch, &QTimer::timeout, &w, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* d = qobject_cast<velqor::TriggersDialog*>(modal)) {
                QCOMPARE(d->table->rowCount(), 0);
                d->accept();
            } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                ++questions;
                QVERIFY(box->text().contains(problem));
                box->button(QMessageBox::No)->click();
            }
        });
        watch->start(20);
        // Declared last, so it runs first on the way out, also after a failed check, and no tick
        // can touch the counter or the window once they are gone.
        const auto stop = qScopeGuard([watch] { watch->stop(); });
        driver.trigger(u"triggers_action"_s);
        QCOMPARE(questions, 1);
        QCOMPARE(read_file(path), content);
        QVERIFY(driver.file_warning()->text().contains(problem));
    }

    // The editor shows the hits of the tab in front, refuses an invalid trigger, and OK writes
    // the file and puts the triggers in force.
    void editor_round_trip() {
        PrivateStorage storage;
        ModalWatcher modals;
        write_file(storage.storage_folder() + u"/triggers.json"_s,
                   triggers_json({trigger(u"login: "_s, u"root"_s)}));
        Window w;
        WindowDriver driver{w};
        w.show();
        w.current_session()->show(velqor::styled_chunk(u"login: "_s)); // a hit (on purpose)
        bool edited = false;
        // Queued before the action, which does not return until the editor closes. The timer may
        // run before the dialog is up, hence the wait.
        QTimer::singleShot(0, &w, [&] {
            QVERIFY(wait_until([] { return QApplication::activeModalWidget() != nullptr; }, 5000));
            auto* d = qobject_cast<velqor::TriggersDialog*>(QApplication::activeModalWidget());
            QVERIFY(d);
            // A failed check returns from the lambda and would leave the editor open, with the
            // test stuck behind it; this closes it.
            const auto close = qScopeGuard([d] {
                if (d->isVisible())
                    d->reject();
            });
            QCOMPARE(d->table->item(0, velqor::TriggersDialog::hits_count)->text(), u"1"_s);
            QVERIFY(d->table->item(0, velqor::TriggersDialog::last_hit)->text() != u"never"_s);
            for (int column = 0; column < d->table->columnCount(); ++column) {
                if (QWidget* cell = d->table->cellWidget(0, column))
                    QVERIFY(!cell->accessibleName().isEmpty());
            }
            QTest::mouseClick(d->order->add_button, Qt::LeftButton);
            d->table->item(1, velqor::TriggersDialog::pattern)->setText(u"Pass(word"_s);
            d->table->item(1, velqor::TriggersDialog::regular_expression)
                ->setCheckState(Qt::Checked);
            // Must be refused: the dialog stays open and names the row, counting from 1, so row 1
            // is "Trigger 2".
            d->accept();
            QVERIFY(d->isVisible());
            QVERIFY(
                d->problem_label->text().startsWith(u"Trigger 2: invalid regular expression"_s));
            d->table->item(1, velqor::TriggersDialog::pattern)->setText(u"Pass(word)?: "_s);
            d->table->item(1, velqor::TriggersDialog::send)->setText(u"secret"_s);
            // Set after the checks in the lambda, so the test can tell that they were all reached;
            // a check that fails there does not end the test itself.
            edited = true;
            d->accept();
        });
        driver.trigger(u"triggers_action"_s);
        QVERIFY(edited);
        const std::vector<Trigger> expected{trigger(u"login: "_s, u"root"_s),
                                            trigger(u"Pass(word)?: "_s, u"secret"_s, u"r"_s)};
        QVERIFY(w.triggers() == expected);
        QCOMPARE(read_file(storage.storage_folder() + u"/triggers.json"_s),
                 Trigger::encode(expected));
        // OK puts a new list in force, yet the unchanged login trigger keeps the hit it had before
        // the editor opened.
        QCOMPARE(w.current_session()->triggers()->hits(0).count, 1); // kept
        QVERIFY(modals.boxes.isEmpty());
    }
};

// Provides the main function and the QApplication that the window tests need. The moc file is
// included because the Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(TestTriggers)
#include "test_triggers.moc"
