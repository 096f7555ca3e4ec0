// The user's own command buttons: the file, a malformed one, the row in the window, the editor.
#include "commands/command_buttons_dialog.h"
#include "commands/order_buttons.h"
#include "commands/user_button.h"
#include "commands/user_button_row.h"
#include "support.h"
#include "window/velqor_debug_window.h"
#include "window_driver.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>

using namespace Qt::StringLiterals;
using velqor::UserButton;
using Window = VelqorDebugLoggingToolWindow;

namespace {

// Creates the parent folder first, since a test may write its file before any window has run. A
// failed check returns from this helper only: the test is marked failed, but the calling test
// function goes on.
void write_file(const QString& path, const QByteArray& bytes) {
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

QStringList labels(const velqor::UserButtonRow& row) {
    QStringList out;
    for (const QPushButton* button : row.button_widgets())
        out << button->text();
    return out;
}

// Runs `edit` on the command buttons' editor once it is open (bounded), from a timer.
void when_editor_opens(const std::function<void(velqor::CommandButtonsDialog&)>& edit) {
    // Opening the editor blocks the test until the dialog closes, so the edits have to come from a
    // timer that is started beforehand and fires in the dialog's own event loop. The counter sits
    // behind a shared pointer because a lambda's captures are const, while the number it points to
    // can still be counted down.
    auto* poll = new QTimer;
    auto deadline = std::make_shared<int>(200);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, edit, deadline] {
        auto* dialog =
            qobject_cast<velqor::CommandButtonsDialog*>(QApplication::activeModalWidget());
        // Gives up after 200 polls of 20 ms, about four seconds. In that case `edit` never runs,
        // and the test has to notice this from its own flag or from the missing results.
        if (dialog || --*deadline == 0) {
            // Polling ends before `edit` runs, because clicks and keys sent there may process
            // events and a live timer could enter `edit` a second time. Deletion is deferred, as
            // this lambda belongs to a connection of the timer and is still running.
            poll->deleteLater();
            poll->stop();
            if (dialog) {
                // A failed check leaves `edit` early: the dialog closes all the same.
                const auto close = qScopeGuard([dialog] {
                    // After a successful accept the dialog is already hidden and its result
                    // stands. If it is still open, rejecting it ends the modal loop; otherwise the
                    // test would hang in the call that opened the editor.
                    if (dialog->isVisible())
                        dialog->reject();
                });
                edit(*dialog);
            }
        }
    });
    poll->start(20);
}

} // namespace

// QTest runs the private slots as tests. A slot whose name ends in _data fills a table, and the
// slot without that ending then runs once per row.
class TestUserButtons : public QObject {
    Q_OBJECT

private slots:
    void file_content_data() {
        QTest::addColumn<QByteArray>("content");
        // A good file is written as label=command|command, with buttons joined by semicolons. An
        // empty command stays visible: "debug null" followed by "" gives "Boot=debug null|".
        QTest::addColumn<QString>("expected"); // labels and commands, or the problem
        QTest::newRow("missing or empty") << QByteArray("  \n") << u""_s;
        QTest::newRow("two buttons")
            << QByteArray(R"([{"label": "Boot", "commands": ["debug null", ""]},)"
                          R"( {"label": "Süd", "commands": ["printf"]}])")
            << u"Boot=debug null|;Süd=printf"_s;
        QTest::newRow("syntax error on line 3")
            << QByteArray("[\n {\"label\": \"A\", \"commands\": [\"x\"]},\n {\"label\" \"B\"}\n]")
            << u"command_buttons.json line 3: missing name separator"_s;
        QTest::newRow("no label, second button on line 4")
            << QByteArray("[\n {\"label\": \"A\",\n  \"commands\": [\"x\"]},\n {\"commands\": "
                          "[\"y\"]}\n]")
            << u"command_buttons.json line 4: a button needs a label"_s;
        QTest::newRow("no commands")
            << QByteArray(R"([{"label": "A", "commands": []}])")
            << u"command_buttons.json line 1: a button needs at least one command line"_s;
        QTest::newRow("a number as command")
            << QByteArray("[\n\n  {\"label\": \"A\", \"commands\": [5]}]")
            << u"command_buttons.json line 3: a command line is a text in quotes"_s;
        // In the raw string \n is a JSON escape, so the file itself has just one line. The break
        // appears only once the text is decoded, which is where it has to be refused.
        QTest::newRow("line break in a command")
            << QByteArray(R"([{"label": "A", "commands": ["a\nb"]}])")
            << u"command_buttons.json line 1: a command line holds no line break"_s;
        QTest::newRow("not a list") << QByteArray(R"({"label": "A"})")
                                    << u"command_buttons.json line 1: expected a list [ ... ]"_s;
        QTest::newRow("a text as a button, bracket in a string before it")
            << QByteArray("[{\"label\": \"[x\", \"commands\": [\"y\"]},\n \"A\"]")
            << u"command_buttons.json line 2: expected a button { \"label\": ..., \"commands\": "
               u"[...] }"_s;
    }
    void file_content() {
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
        const auto loaded = velqor::LoadedList<UserButton>::parse(content);
        // A problem and items exclude each other. A row that expects a problem but parses without
        // one falls through to the last comparison and fails there.
        if (!loaded.problem.isEmpty()) {
            QVERIFY(loaded.items.empty());
            QCOMPARE(loaded.problem, expected);
            return;
        }
        QStringList shown;
        for (const UserButton& button : loaded.items)
            shown << button.label + u'=' + button.commands.join(u'|');
        QCOMPARE(shown.join(u';'), expected);
        // What is written reads back the same.
        QVERIFY(velqor::LoadedList<UserButton>::parse(UserButton::encode(loaded.items)).items ==
                loaded.items);
    }

    // A malformed file: the warning names the file and its line, nothing of it is used, and
    // the file keeps its bytes, also after the window has closed.
    void malformed_files_are_left_alone_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("warning");
        // The expected text stops after the line number, because the rest is the parser's wording.
        // The check is therefore on the start of the warning.
        QTest::newRow("buttons")
            << u"command_buttons.json"_s
            << QByteArray("[\n  {\"label\": \"A\", \"commands\": [\"x\"]}\n  oops\n]\n")
            << u"command_buttons.json line 3: "_s;
        // This file is valid JSON; what fails is the pattern, a group that is never closed. Errors
        // in the meaning of an entry must give its line just as syntax errors do.
        QTest::newRow("rules") << u"highlight_rules.json"_s
                               << QByteArray(
                                      "[\n {\"pattern\": \"(\", \"regular_expression\": true}\n]\n")
                               << u"highlight_rules.json line 2: invalid regular expression"_s;
    }
    void malformed_files_are_left_alone() {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFETCH(QString, warning);
        PrivateStorage storage;
        ModalWatcher modals;
        const QString path = storage.storage_folder() + u'/' + file;
        // Written before the window is constructed, because the warning is expected without any
        // further step to load the file.
        write_file(path, content);
        {
            Window w;
            WindowDriver driver{w};
            w.show();
            QVERIFY(driver.file_warning()->isVisible());
            QVERIFY2(driver.file_warning()->text().startsWith(warning),
                     qPrintable(driver.file_warning()->text()));
            // In the "rules" case the row is hidden simply because the fresh storage has no
            // buttons file.
            QVERIFY(!driver.user_button_row()->isVisible());
            QVERIFY(driver.user_buttons().isEmpty());
            QVERIFY(driver.window().highlight_rules().empty()); // the rules in force: none
            QVERIFY(driver.close());
        }
        QCOMPARE(read_file(path), content);
        QVERIFY(modals.boxes.isEmpty());
    }

    // The row takes no room while empty; the file's buttons are enabled with the other command
    // buttons and send their lines in order.
    void row_sends_lines_in_order() {
        PrivateStorage storage;
        ModalWatcher modals;
        DeviceSim sim({u"--mode"_s, u"silence"_s});
        // Height of the connection box without a buttons file, measured in a window that is gone
        // before the file is written. It is the baseline for the size check below.
        int empty_height = 0;
        {
            Window empty;
            WindowDriver driver{empty};
            empty.show();
            QVERIFY(!driver.user_button_row()->isVisible());
            QVERIFY(!driver.file_warning()->isVisible());
            empty_height = driver.control("connection_groupbox")->sizeHint().height();
        }
        write_file(storage.storage_folder() + u"/command_buttons.json"_s,
                   R"([{"label": "Both on", "commands": ["debug nomal", "debug video 1", ""]},)"
                   R"( {"label": "Report", "commands": ["debug video 2"]}])");
        Window w;
        WindowDriver driver{w};
        w.show();
        QVERIFY(driver.user_button_row()->isVisible());
        QCOMPARE(labels(*driver.user_button_row()), QStringList({u"Both on"_s, u"Report"_s}));
        // The row takes its room only while it has buttons.
        QVERIFY(driver.control("connection_groupbox")->sizeHint().height() >=
                empty_height + driver.user_buttons().at(0)->sizeHint().height());
        QVERIFY(!driver.user_button_row()->isEnabled());
        driver.set_port(sim.port());
        driver.type_address(u"127.0.0.1"_s);
        driver.click_connect();
        // Checked straight after the click, before wait_until gives the connection time to come
        // up.
        QVERIFY(!driver.user_button_row()->isEnabled()); // until the connection is up
        QVERIFY(wait_until([&] { return driver.user_button_row()->isEnabled(); }));
        QVERIFY(driver.status().startsWith(u"Connected"_s));
        QTest::mouseClick(driver.user_buttons().at(0), Qt::LeftButton);
        // Each command line gets its own CR LF. The empty third command is sent too, as a bare CR
        // LF, so the bytes end in two line ends.
        const QByteArray wire = "debug nomal\r\ndebug video 1\r\n\r\n";
        QVERIFY(sim.wait_received(wire));
        QCOMPARE(sim.received(), wire);
        QVERIFY(wait_until([&] {
            return driver.output_view()->toPlainText() == u"debug nomal\ndebug video 1\n\n"_s;
        }));
        driver.click_disconnect();
        QVERIFY(wait_until([&] { return driver.enabled("connect_button"); }));
        QVERIFY(!driver.user_button_row()->isEnabled());
        QVERIFY(modals.boxes.isEmpty());
    }

    // The editor: add, edit, reorder and remove; OK writes the file and the row shows it.
    void editor_round_trip() {
        PrivateStorage storage;
        ModalWatcher modals;
        const QString path = storage.storage_folder() + u"/command_buttons.json"_s;
        Window w;
        WindowDriver driver{w};
        w.show();
        // Set just before the final accept, so it stays false if the editor never opened or a
        // check inside the lambda left it early. Capturing locals by reference works because the
        // trigger call returns only after the dialog has closed.
        bool edited = false;
        when_editor_opens([&](velqor::CommandButtonsDialog& d) {
            for (int i = 0; i < 3; ++i)
                QTest::mouseClick(d.order->add_button, Qt::LeftButton);
            const QStringList names{u"First"_s, u"Second"_s, u"Third"_s};
            for (int i = 0; i < 3; ++i) {
                d.list->setCurrentRow(i);
                // A new entry already has a label; selecting it makes the typed name replace it.
                d.label_field->selectAll();
                QTest::keyClicks(d.label_field, names[i]);
                // Both %1 take the row number, so Third gets "cmd 2" and "next 2". The blank lines
                // at the end are not stored as commands, as the expected list below shows.
                d.commands_field->setPlainText(u"cmd %1\nnext %1\n\n"_s.arg(i));
            }
            d.list->setCurrentRow(2);
            QTest::mouseClick(d.order->up_button, Qt::LeftButton); // First, Third, Second
            d.list->setCurrentRow(0);
            QTest::mouseClick(d.order->remove_button, Qt::LeftButton); // Third, Second
            d.list->setCurrentRow(1);
            d.label_field->clear();
            // A single space makes the label blank but not empty, so the refusal has to cover
            // white space as well.
            QTest::keyClick(d.label_field, Qt::Key_Space);
            d.accept(); // refused: a blank label
            QVERIFY(d.isVisible());
            QVERIFY(d.problem_label->text().contains(u"needs a label"_s));
            // Typed after the space that is still in the field, giving " Second". The label is
            // stored with that space: the blank check does not trim what is saved.
            QTest::keyClicks(d.label_field, u"Second"_s);
            edited = true;
            d.accept();
        });
        driver.trigger(u"command_buttons_action"_s);
        QVERIFY(edited);
        QCOMPARE(labels(*driver.user_button_row()), QStringList({u"Third"_s, u" Second"_s}));
        // The commands must have moved with their labels: Third keeps those of row 2 and Second
        // those of row 1, while First's are gone.
        const std::vector<UserButton> expected{{u"Third"_s, {u"cmd 2"_s, u"next 2"_s}},
                                               {u" Second"_s, {u"cmd 1"_s, u"next 1"_s}}};
        QCOMPARE(read_file(path), UserButton::encode(expected));
        QVERIFY(driver.user_button_row()->isVisible());
        QVERIFY(modals.boxes.isEmpty());
    }

    // Saving over a file that could not be used asks first; No keeps the file.
    void editor_asks_before_replacing_a_malformed_file() {
        PrivateStorage storage;
        const QString path = storage.storage_folder() + u"/command_buttons.json"_s;
        write_file(path, "[oops");
        ModalWatcher modals; // answers Yes
        Window w;
        WindowDriver driver{w};
        w.show();
        when_editor_opens([](velqor::CommandButtonsDialog& d) {
            // Nothing of the malformed file reaches the editor, so it starts with an empty list.
            QCOMPARE(d.list->count(), 0);
            QTest::mouseClick(d.order->add_button, Qt::LeftButton);
            // Nothing was typed, so a freshly added entry has to be acceptable with its default
            // contents.
            d.accept();
        });
        driver.trigger(u"command_buttons_action"_s);
        // Questions are recorded apart from message boxes: exactly one question and no box is
        // expected.
        QCOMPARE(modals.questions.size(), 1);
        QVERIFY(modals.boxes.isEmpty());
        QVERIFY(modals.questions[0].text.startsWith(u"command_buttons.json line 1: "_s));
        QCOMPARE(labels(*driver.user_button_row()), QStringList{u"New button"_s});
        // Once the file has been replaced by a valid one, the warning about it must go without a
        // restart.
        QVERIFY(!driver.file_warning()->isVisible());
        QVERIFY(read_file(path).contains("New button"));
    }
};

QTEST_MAIN(TestUserButtons)
#include "test_user_buttons.moc"
