// The command line: its history (order, draft, duplicates, the file) and sending through the
// window against the device simulator.
#include "commands/command_history.h"
#include "commands/command_line.h"
#include "core/log.h"
#include "support.h"
#include "window/velqor_debug_window.h"
#include "window_driver.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <mutex>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;
using velqor::CommandHistory;
using Window = VelqorDebugLoggingToolWindow;

namespace {

std::mutex log_mutex;
std::vector<std::string> log_lines;

void write_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Presses Up or Down in the field and gives what it shows then.
QString key(velqor::CommandLine& line, Qt::Key k) {
    QTest::keyClick(line.field, k);
    return line.field->text();
}

void type_and_enter(velqor::CommandLine& line, const QString& text) {
    line.field->setText(text);
    QTest::keyClick(line.field, Qt::Key_Return);
}

void connect_to_sim(WindowDriver& driver, const DeviceSim& sim) {
    driver.connect_to(sim.port());
    QVERIFY(wait_until([&] { return driver.status().startsWith(u"Connected"_s); }));
}

} // namespace

class TestTypedCommands : public QObject {
    Q_OBJECT

private slots:
    void init() {
        std::lock_guard lock(log_mutex);
        log_lines.clear();
        velqor::log::set_sink([](const std::string& line) {
            std::lock_guard lock(log_mutex);
            log_lines.push_back(line);
        });
    }
    void cleanup() { velqor::log::set_sink(nullptr); }

    // Up and Down as in a shell, through the field's keys: the draft comes back past the
    // newest line, a repeated line is stored once, Esc clears the field.
    void history_walk_and_draft() {
        QTemporaryDir dir;
        velqor::CommandLine line(dir.filePath(u"command_history.txt"_s));
        for (const QString& text : {u"one"_s, u"two"_s, u"two"_s, u""_s, u"three"_s})
            type_and_enter(line, text);
        QCOMPARE(line.history().lines(), QStringList({u"one"_s, u"two"_s, u"three"_s}));

        line.field->setText(u"dra"_s);
        QCOMPARE(key(line, Qt::Key_Up), u"three"_s);
        QCOMPARE(key(line, Qt::Key_Up), u"two"_s);
        QCOMPARE(key(line, Qt::Key_Up), u"one"_s);
        QCOMPARE(key(line, Qt::Key_Up), u"one"_s); // the oldest stays
        QCOMPARE(key(line, Qt::Key_Down), u"two"_s);
        QCOMPARE(key(line, Qt::Key_Down), u"three"_s);
        QCOMPARE(key(line, Qt::Key_Down), u"dra"_s); // past the newest: the draft
        QCOMPARE(key(line, Qt::Key_Down), u"dra"_s); // and no further
        QCOMPARE(key(line, Qt::Key_Up), u"three"_s);
        QTest::keyClick(line.field, Qt::Key_Escape);
        QCOMPARE(line.field->text(), QString());
        QCOMPARE(key(line, Qt::Key_Down), QString()); // Esc ended the walk
        QCOMPARE(key(line, Qt::Key_Up), u"three"_s);  // a new walk starts at the newest

        // Sending a recalled line makes it the newest; walking starts again from there.
        type_and_enter(line, key(line, Qt::Key_Up)); // "two"
        QCOMPARE(line.history().lines(), QStringList({u"one"_s, u"two"_s, u"three"_s, u"two"_s}));
        QCOMPARE(key(line, Qt::Key_Up), u"two"_s);
    }

    void history_keeps_the_newest_thousand() {
        CommandHistory history;
        for (int i = 0; i < 1005; ++i)
            history.add(QString::number(i));
        QCOMPARE(history.lines().size(), 1000);
        QCOMPARE(history.lines().first(), u"5"_s);
        QCOMPARE(history.lines().last(), u"1004"_s);
        QCOMPARE(CommandHistory::decode(history.encode() + "extra\n").size(), 1000);
    }

    // The file: one line each in UTF-8, kept across runs; what a broken file gives.
    void history_file_round_trip() {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"command_history.txt"_s);
        {
            velqor::CommandLine line(path);
            type_and_enter(line, u"debug nomal"_s);
            type_and_enter(line, u"réglage ✓"_s);
        }
        QCOMPARE(read_file(path), QByteArray("debug nomal\nr\xc3\xa9glage \xe2\x9c\x93\n"));
        velqor::CommandLine again(path);
        QCOMPARE(again.history().lines(), QStringList({u"debug nomal"_s, u"réglage ✓"_s}));
    }

    void history_file_decoding_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("LF") << QByteArray("a\nb\n") << QStringList{u"a"_s, u"b"_s};
        QTest::newRow("CR LF, no final break")
            << QByteArray("a\r\nb") << QStringList{u"a"_s, u"b"_s};
        QTest::newRow("empty lines dropped") << QByteArray("\n\na\n\n") << QStringList{u"a"_s};
        QTest::newRow("empty file") << QByteArray() << QStringList{};
        QTest::newRow("not UTF-8: replaced, the lines kept")
            << QByteArray("a\n\xff\xfe\nr\xe9glage\nb\n")
            << QStringList{u"a"_s, u"\ufffd\ufffd"_s, u"r\ufffdglage"_s, u"b"_s};
        QTest::newRow("NUL ends a line") << QByteArray("a\0b\n", 4) << QStringList{u"a"_s, u"b"_s};
        QTest::newRow("a block of NULs left by a crash")
            << QByteArray("a\n") + QByteArray(4096, '\0') + "b\n"
            << QStringList{u"a"_s, u"b"_s};
    }
    void history_file_decoding() {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, lines);
        QCOMPARE(CommandHistory::decode(content), lines);
    }

    // A file with bytes that are not UTF-8 keeps every line (the next write keeps them too); a
    // file that cannot be written is logged, shown in the status bar and changes nothing else.
    void broken_and_unwritable_history_files() {
        PrivateStorage storage;
        ModalWatcher modals;
        QDir().mkpath(storage.storage_folder());
        const QString path = storage.storage_folder() + u"/command_history.txt"_s;
        QByteArray lines;
        for (int i = 0; i < 998; ++i)
            lines += "line " + QByteArray::number(i) + '\n';
        write_file(path, "old\n\xc3\x28\n" + lines);
        {
            velqor::CommandLine line(path);
            QCOMPARE(line.history().lines().size(), 1000);
            QCOMPARE(line.history().lines().at(1), u"\ufffd("_s);
            type_and_enter(line, u"printf"_s);
            QCOMPARE(read_file(path), "\xef\xbf\xbd(\n" + lines + "printf\n");
            std::lock_guard lock(log_mutex);
            QVERIFY(log_lines.empty());
        }
        QFile::remove(path);
        QVERIFY(QDir().mkpath(path)); // a folder where the file should go: writing fails
        {
            Window w;
            WindowDriver driver{w};
            QVERIFY2(
                driver.file_warning()->text().startsWith(u"command_history.txt can't be read"_s),
                qPrintable(driver.file_warning()->text()));
            QTest::qWait(50);
        }
        velqor::CommandLine line(path);
        type_and_enter(line, u"printf"_s);
        QCOMPARE(line.history().lines(), QStringList{u"printf"_s});
        QCOMPARE(line.field->text(), QString());
        QVERIFY(QFileInfo(path).isDir());
        std::lock_guard lock(log_mutex);
        QVERIFY(!log_lines.empty());
        QVERIFY2(log_lines.back().find("Command history not read") != std::string::npos,
                 log_lines.back().c_str());
        QVERIFY(modals.boxes.isEmpty());
    }

    // Through the window: enabled exactly with the command buttons, focused when a connection
    // starts and by Ctrl+L; Enter and Send send the line as UTF-8 with CR LF and echo it; an
    // empty line sends CR LF alone.
    void window_sends_lines() {
        PrivateStorage storage;
        ModalWatcher modals;
        DeviceSim sim({u"--mode"_s, u"silence"_s});
        Window w;
        WindowDriver driver{w};
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QVERIFY(!driver.command_field()->isEnabled());
        QVERIFY(!driver.send_button()->isEnabled());
        QVERIFY(driver.command_line()->isVisible());
        QCOMPARE(driver.command_field()->placeholderText(), u"Command to send"_s);
        for (QWidget* widget : {static_cast<QWidget*>(driver.command_field()),
                                static_cast<QWidget*>(driver.send_button())})
            QVERIFY(!widget->accessibleName().isEmpty());

        connect_to_sim(driver, sim);
        QVERIFY(driver.command_field()->isEnabled());
        QVERIFY(driver.send_button()->isEnabled());
        QVERIFY(wait_until([&] { return driver.command_field()->hasFocus(); }, 2000));

        QTest::keyClicks(driver.command_field(), u"set name Kamera S"_s);
        driver.command_field()->insert(u"üd ÿ"_s); // typed with a keyboard layout QTest lacks
        QTest::keyClick(driver.command_field(), Qt::Key_Return);
        QByteArray wire = "set name Kamera S\xc3\xbc"
                          "d \xc3\xbf\r\n";
        QVERIFY(sim.wait_received(wire));
        // Echoed by the connection thread once written.
        QVERIFY(wait_until(
            [&] { return driver.output_view()->toPlainText() == u"set name Kamera Süd ÿ\n"_s; }));
        QCOMPARE(driver.command_field()->text(), QString());

        QTest::keyClick(driver.command_field(), Qt::Key_Return); // empty: CR LF alone
        wire += "\r\n";
        QVERIFY(sim.wait_received(wire));
        driver.command_field()->setText(u"check all"_s);
        QTest::mouseClick(driver.send_button(), Qt::LeftButton);
        wire += "check all\r\n";
        QVERIFY(sim.wait_received(wire));
        QCOMPARE(sim.received(), wire);
        QCOMPARE(read_file(storage.storage_folder() + u"/command_history.txt"_s),
                 QByteArray("set name Kamera S\xc3\xbc"
                            "d \xc3\xbf\ncheck all\n"));

        driver.address_field()->setFocus();
        driver.trigger(u"command_line_action"_s);
        QVERIFY(driver.command_field()->hasFocus());

        driver.click_disconnect();
        QVERIFY(wait_until([&] { return driver.enabled("connect_button"); }));
        QVERIFY(!driver.command_field()->isEnabled());
        QVERIFY(!driver.send_button()->isEnabled());
        QCOMPARE(controls_text(driver), idle_controls);
        QVERIFY(modals.boxes.isEmpty());
    }
};

QTEST_MAIN(TestTypedCommands)
#include "test_typed_commands.moc"
