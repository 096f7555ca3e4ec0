// Hostile input through the real window, each case with a bound on its time: broken, huge,
// deeply nested and wrongly typed files of the user's, a storage folder that can't be written
// or is a file, a device that sends random bytes, NULs, invalid UTF-8 or floods of Telnet
// commands, and a device that restarts again and again. In every case the window keeps
// answering, says what it could not use and where, leaves the user's files as they were and
// loses nothing it could use.
//
// What tests/qt already checks is not repeated here: how each broken file's content reads
// (test_user_buttons, test_highlight_rules: file_content), a 100 MB flood of invalid UTF-8 and
// an endless subnegotiation with their memory bounds (test_faults), each kind of device byte
// on the worker alone (test_telnet_thread: device_stream_arrives_as_shown), one device restart
// with a session log (test_reconnect: session_log_and_toggles_carry_over).
#include "commands/command_line.h"
#include "commands/user_button_row.h"
#include "support.h"
#include "window/velqor_debug_window.h"
#include "window_driver.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif
#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif
#ifdef Q_OS_WIN
#include <windows.h>
#endif

#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;
using Window = VelqorDebugLoggingToolWindow;

namespace {

// Each case ends within this; far above what any takes (a case that hangs fails here rather
// than at ctest's time-out).
constexpr qint64 case_bound_ms = 20000;
// The longest the window may go without turning its event loop: a freeze, not slowness.
constexpr qint64 stall_bound_ms = 5000;

const QString buttons_name = u"command_buttons.json"_s;
const QString rules_name = u"highlight_rules.json"_s;
const QByteArray valid_buttons = R"([{"label": "Boot", "commands": ["debug null"]}])"
                                 "\n";
const QByteArray valid_rules = R"([{"pattern": "ERROR", "alert": true}])"
                               "\n";

// The bytes of a literal, NULs included.
template <std::size_t size> QByteArray literal(const char (&text)[size]) {
    return QByteArray(text, size - 1);
}

void write_file(const QString& path, const QByteArray& bytes) {
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The longest time the GUI thread went without turning its event loop while this exists.
class StallWatch {
public:
    StallWatch() {
        clock_.start();
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
        timer_.start(10);
    }
    qint64 longest_ms() const { return std::max(longest_, clock_.elapsed() - last_); }

private:
    void tick() {
        const qint64 now = clock_.elapsed();
        longest_ = std::max(longest_, now - last_);
        last_ = now;
    }
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
};

// Whether a 0-ms timer started now fires within `bound_ms`: the window answers.
bool answers_within(qint64 bound_ms) {
    bool fired = false;
    QTimer::singleShot(0, [&fired] { fired = true; });
    return wait_until([&] { return fired; }, static_cast<int>(bound_ms));
}

// Rejects the next modal dialog (an editor) once it opens, within a bounded wait.
void reject_next_dialog(bool& seen) {
    auto* poll = new QTimer;
    auto tries = std::make_shared<int>(250);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, tries, &seen] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (dialog || --*tries == 0) {
            poll->stop();
            poll->deleteLater();
            if (dialog) {
                seen = true;
                dialog->reject();
            }
        }
    });
    poll->start(20);
}

// Entries of `folder`, hidden ones too.
QStringList entries(const QString& folder) {
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Open file descriptors (on Windows, handles) of this process, or -1 where it can't be told.
int open_handles() {
#if defined(Q_OS_LINUX)
    return proc_self_entries("fd");
#elif defined(Q_OS_WIN)
    DWORD count = 0;
    return ::GetProcessHandleCount(::GetCurrentProcess(), &count) && count > 0
               ? static_cast<int>(count)
               : -1;
#else
    return -1;
#endif
}

// Sets environment variables for its lifetime.
class Environment {
public:
    void set(const char* name, const QByteArray& value) {
        saved_.emplace_back(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name))
                                                                  : std::nullopt);
        qputenv(name, value);
    }
    ~Environment() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                qputenv(it->first, *it->second);
            else
                qunsetenv(it->first);
        }
    }

private:
    std::vector<std::pair<const char*, std::optional<QByteArray>>> saved_;
};

// Makes a folder, and if asked the files in it, read-only for this process until it ends.
// Permissions don't bind root, so as root on Linux the folder and files are made immutable
// (as chattr +i does) instead. On Windows a file's read-only attribute is honoured but a
// folder's is not. Whether it took is for the caller to probe.
class ReadOnly {
public:
    ReadOnly(const QString& folder, const QStringList& files) {
        for (const QString& file : files)
            make(file, false);
        if (!folder.isEmpty())
            make(folder, true);
    }
    ~ReadOnly() {
        for (auto it = undo_.rbegin(); it != undo_.rend(); ++it)
            (*it)();
    }

private:
    void make(const QString& path, [[maybe_unused]] bool folder) {
#if defined(Q_OS_LINUX)
        if (::geteuid() == 0) {
            const auto set = [path](bool on) {
                const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
                if (fd < 0)
                    return;
                int flags = 0;
                if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
                    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
                    (void)::ioctl(fd, FS_IOC_SETFLAGS, &flags);
                }
                ::close(fd);
            };
            set(true);
            undo_.push_back([set] { set(false); });
            return;
        }
#endif
#ifdef Q_OS_UNIX
        const QByteArray name = QFile::encodeName(path);
        (void)::chmod(name.constData(), folder ? 0555 : 0444);
        undo_.push_back([name, folder] { (void)::chmod(name.constData(), folder ? 0755 : 0644); });
#else
        const QFileDevice::Permissions before = QFile::permissions(path);
        QFile::setPermissions(path, before & ~(QFileDevice::WriteOwner | QFileDevice::WriteUser |
                                               QFileDevice::WriteGroup | QFileDevice::WriteOther));
        undo_.push_back([path, before] { QFile::setPermissions(path, before); });
#endif
    }

    std::vector<std::function<void()>> undo_;
};

// ---- what the device sends ----

// `size` bytes from a generator of fixed seed (the same on every platform); a byte 255, which
// would start a Telnet command, is doubled (so it stands for itself) when `escape` is set.
QByteArray random_bytes(qsizetype size, std::uint32_t seed, bool escape) {
    std::mt19937 generator(seed);
    QByteArray out;
    out.reserve(size + size / 128);
    for (qsizetype i = 0; i < size; ++i) {
        const auto byte = static_cast<char>(generator() & 0xff);
        out += byte;
        if (escape && byte == '\xff')
            out += byte;
    }
    return out;
}

QString mark(int index) {
    return u"MARK %1"_s.arg(index, 4, 10, QLatin1Char('0'));
}

// `blocks` times `filler(k)` followed by a line "MARK k" of its own, then "END".
QByteArray marked(int blocks, const std::function<QByteArray(int)>& filler) {
    QByteArray out;
    for (int k = 0; k < blocks; ++k)
        out += filler(k) + "\r\n" + mark(k).toLatin1() + "\r\n";
    return out + "END\r\n";
}

QStringList marks(int blocks) {
    QStringList out;
    for (int k = 0; k < blocks; ++k)
        out << mark(k);
    return out << u"END"_s;
}

QByteArray repeated(const QByteArray& unit, qsizetype total) {
    return unit.repeated(total / unit.size());
}

// Telnet option requests (DO, DONT, WILL, WONT) for every option in turn.
QByteArray option_requests(qsizetype total) {
    QByteArray out;
    for (int i = 0; out.size() < total; ++i)
        out += QByteArray("\xff") + char(0xfb + i % 4) + char(i / 4 % 256);
    return out;
}

// Lines of marks alone, from the pane's text.
QStringList mark_lines(const QString& text) {
    static const QRegularExpression mark_line(u"^(MARK \\d{4}|END)$"_s);
    QStringList out;
    for (const QString& line : visible_lines(text)) {
        if (mark_line.match(line).hasMatch())
            out << line;
    }
    return out;
}

} // namespace

class TestHostileInputs : public QObject {
    Q_OBJECT

private slots:
    // ---- the user's files ----

    void user_file_that_cannot_be_used_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("problem"); // as the status bar shows it

        const QByteArray button = R"({"label": "B", "commands": ["x"]},)"
                                  "\n";
        const QByteArray rule = R"({"pattern": "p", "alert": false},)"
                                "\n";
        // Just under the size limit of 1 MB: the last entry, far down, is the broken one.
        const int buttons = (1000 * 1000) / button.size();
        const int rules = (1000 * 1000) / rule.size();

        QTest::newRow("buttons: trailing comma")
            << buttons_name << QByteArray("[\n" + button + "]\n")
            << u"command_buttons.json line 3: object is missing after a comma"_s;
        QTest::newRow("buttons: cut short")
            << buttons_name << QByteArray("[\n" + button + "{\"label\": \"C\", \"comm")
            << u"command_buttons.json line 3: unterminated string"_s;
        QTest::newRow("buttons: a megabyte, the last one without a label")
            << buttons_name
            << QByteArray("[\n" + button.repeated(buttons) + "{\"commands\": [\"y\"]}\n]\n")
            << u"command_buttons.json line %1: a button needs a label"_s.arg(buttons + 2);
        QTest::newRow("buttons: over the size limit")
            << buttons_name
            << QByteArray("[\n" + button.repeated((1 << 20) / button.size() + 1) + "]\n")
            << u"command_buttons.json: the file is too large"_s;
        QTest::newRow("buttons: nested 100000 deep on one line")
            << buttons_name << QByteArray(100000, '[')
            << u"command_buttons.json line 1: too deeply nested document"_s;
        QTest::newRow("buttons: nested 100000 deep, a line each")
            << buttons_name << QByteArray("[\n").repeated(100000)
            << u"command_buttons.json line 1025: too deeply nested document"_s;
        QTest::newRow("buttons: a number for the list")
            << buttons_name << QByteArray("42\n")
            << u"command_buttons.json line 1: illegal value"_s; // a document is an array or object
        QTest::newRow("buttons: a number as label")
            << buttons_name << QByteArray("[\n" + button + R"({"label": 5, "commands": ["x"]}])")
            << u"command_buttons.json line 3: a button needs a label"_s;
        QTest::newRow("buttons: commands as one text")
            << buttons_name << QByteArray(R"([{"label": "A", "commands": "x"}])")
            << u"command_buttons.json line 1: a button needs at least one command line"_s;
        QTest::newRow("buttons: a list as a button")
            << buttons_name << QByteArray("[\n" + button + "[\"x\"]]")
            << u"command_buttons.json line 3: expected a button { \"label\": ..., \"commands\": "
               u"[...] }"_s;
        QTest::newRow("buttons: a NUL in a label")
            << buttons_name << literal("[{\"label\": \"A\0B\", \"commands\": [\"x\"]}]")
            << u"command_buttons.json line 1: a control character (0x00) not written as an escape"_s;
        QTest::newRow("buttons: invalid UTF-8 in a label")
            << buttons_name << QByteArray("[\n{\"label\": \"A\xc3\x28\", \"commands\": [\"x\"]}]")
            << u"command_buttons.json line 2: invalid UTF8 string"_s;
        QTest::newRow("buttons: saved as UTF-16")
            << buttons_name << literal("\xff\xfe[\0]\0")
            << u"command_buttons.json line 1: illegal value"_s;
        QTest::newRow("buttons: random bytes") << buttons_name << random_bytes(4096, 1, false)
                                               << u"command_buttons.json line 1: illegal value"_s;

        QTest::newRow("rules: trailing comma")
            << rules_name << QByteArray("[\n" + rule + "]\n")
            << u"highlight_rules.json line 3: object is missing after a comma"_s;
        QTest::newRow("rules: a megabyte, the last one an invalid expression")
            << rules_name
            << QByteArray("[\n" + rule.repeated(rules) +
                          "{\"pattern\": \"a[\", \"regular_expression\": true}\n]\n")
            << u"highlight_rules.json line %1: invalid regular expression \"a[\": missing "
               u"terminating ] for character class at character 3"_s.arg(rules + 2);
        QTest::newRow("rules: 64 MB of NULs")
            << rules_name << QByteArray() // sparse: written by resizing
            << u"highlight_rules.json: the file is too large"_s;
        QTest::newRow("rules: objects nested 100000 deep")
            << rules_name << QByteArray("[{\"pattern\":").repeated(50000)
            << u"highlight_rules.json line 1: too deeply nested document"_s;
        QTest::newRow("rules: a number as pattern")
            << rules_name << QByteArray("[\n" + rule + "{\"pattern\": 5}]")
            << u"highlight_rules.json line 3: \"pattern\" is a text in quotes"_s;
        QTest::newRow("rules: a flag as a number")
            << rules_name << QByteArray(R"([{"pattern": "x", "on": 1}])")
            << u"highlight_rules.json line 1: \"on\" is true or false"_s;
        QTest::newRow("rules: a colour as a number")
            << rules_name << QByteArray(R"([{"pattern": "x", "color": 16711680}])")
            << u"highlight_rules.json line 1: \"color\" is written #rrggbb"_s;
        QTest::newRow("rules: random bytes") << rules_name << random_bytes(4096, 2, false)
                                             << u"highlight_rules.json line 1: illegal value"_s;
    }

    // Nothing of the broken file is used, the other file is; the status bar names the file
    // and its line, also after the editor read it again; the file keeps its bytes through
    // the editor's Cancel and the window's closing.
    void user_file_that_cannot_be_used() {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFETCH(QString, problem);
        QElapsedTimer clock;
        clock.start();
        PrivateStorage storage;
        ModalWatcher modals;
        const QString path = storage.storage_folder() + u'/' + file;
        const bool buttons_broken = file == buttons_name;
        write_file(storage.storage_folder() + u'/' + (buttons_broken ? rules_name : buttons_name),
                   buttons_broken ? valid_rules : valid_buttons);
        if (content.isEmpty()) {
            write_file(path, {});
            QFile sparse(path);
            QVERIFY(sparse.resize(64 * 1024 * 1024));
        } else {
            write_file(path, content);
        }
        const QByteArray before = read_file(path);
        {
            Window w;
            WindowDriver driver(w);
            w.show();
            QVERIFY(answers_within(stall_bound_ms));
            QVERIFY(driver.status_bar()->isAncestorOf(driver.file_warning()));
            QVERIFY(driver.file_warning()->isVisible());
            QCOMPARE(driver.file_warning()->text(), problem);
            // The rules in force are the window's list (drawn only once output arrives).
            if (buttons_broken) {
                QVERIFY(driver.user_buttons().isEmpty());
                QCOMPARE(driver.window().highlight_rules().size(), 1u);
            } else {
                QCOMPARE(driver.user_button_labels(), QStringList{u"Boot"_s});
                QVERIFY(driver.window().highlight_rules().empty());
            }

            bool edited = false;
            reject_next_dialog(edited);
            driver.trigger(buttons_broken ? u"command_buttons_action"_s
                                          : u"highlight_rules_action"_s);
            QVERIFY(edited);
            QCOMPARE(driver.file_warning()->text(), problem);
            QVERIFY(answers_within(stall_bound_ms));
            QVERIFY(driver.close());
        }
        QVERIFY2(read_file(path) == before, "the file was changed");
        QVERIFY(modals.boxes.isEmpty());
        QVERIFY(modals.questions.isEmpty());
        QCOMPARE_LE(clock.elapsed(), case_bound_ms);
    }

    // ---- the storage folder ----

    void read_only_storage_folder_data() {
        QTest::addColumn<bool>("folder_read_only");
        QTest::addColumn<bool>("files_read_only");
        QTest::newRow("the folder") << true << false;
        QTest::newRow("the folder and its files") << true << true;
        QTest::newRow("its files") << false << true;
    }

    // The window reads what is there, connects, sends and shows. A session log that can't
    // start says so in the status bar with the logs folder; nothing else lands in a read-only
    // folder. A read-only file keeps its bytes; one that stayed writable in a read-only folder
    // may be written in place.
    void read_only_storage_folder() {
        QFETCH(bool, folder_read_only);
        QFETCH(bool, files_read_only);
        QElapsedTimer clock;
        clock.start();
        DeviceSim sim({u"--mode"_s, u"normal"_s, u"--interval-ms"_s, u"50"_s});
        QVERIFY(sim.started());
        PrivateStorage storage;
        ModalWatcher modals;
        const QString folder = storage.storage_folder();
        const QString settings = folder + u"/Velqor_Debug.json"_s;
        const QString history = folder + u"/command_history.txt"_s;
        const QByteArray settings_bytes = R"({"last_ip": "10.9.8.7", "log_sessions": true})";
        write_file(settings, settings_bytes);
        write_file(folder + u'/' + buttons_name, valid_buttons);
        write_file(folder + u'/' + rules_name, valid_rules);
        write_file(history, "printf\n");
        const QStringList files = entries(folder);
        QStringList paths;
        for (const QString& name : files)
            paths << folder + u'/' + name;
        const ReadOnly read_only(folder_read_only ? folder : QString(),
                                 files_read_only ? paths : QStringList());
        {
            QFile probe(folder + u"/probe"_s);
            if (folder_read_only && probe.open(QIODevice::NewOnly)) {
                probe.remove();
                QSKIP("this user may create files in a read-only folder here (Windows honours no "
                      "read-only folder; root on Linux needs a file system with chattr +i)");
            }
            QFile file(settings);
            if (files_read_only && file.open(QIODevice::ReadWrite))
                QSKIP("this user may write a read-only file here (root under Wine)");
        }

        StallWatch stalls;
        QString log_folder;
        {
            Window w;
            WindowDriver driver(w);
            w.show();
            QVERIFY(answers_within(stall_bound_ms));
            QCOMPARE(driver.address(), u"10.9.8.7"_s);
            QCOMPARE(driver.user_button_labels(), QStringList{u"Boot"_s});
            QCOMPARE(driver.window().highlight_rules().size(), 1u);
            QVERIFY(driver.checked(u"log_sessions_action"_s));
            QCOMPARE(driver.command_line()->history().lines(), QStringList{u"printf"_s});

            driver.connect_to(sim.port());
            QVERIFY(wait_until(
                [&] { return driver.output_view()->toPlainText().contains(u"INFO"_s); }));
            log_folder = driver.window().logs_path();
            if (folder_read_only) {
                QVERIFY(driver.log_warning()->isVisible());
                QVERIFY(driver.status_bar()->isAncestorOf(driver.log_warning()));
                const QString warning = driver.log_warning()->toolTip();
                QVERIFY2(warning.startsWith(u"Session log not started: "_s) &&
                             warning.contains(log_folder),
                         qPrintable(warning));
                QVERIFY(!driver.checked(u"log_sessions_action"_s));
            } else {
                QVERIFY(!driver.log_warning()->isVisible());
                QVERIFY(driver.checked(u"log_sessions_action"_s));
            }

            driver.type_command(u"check all"_s);
            QVERIFY(sim.wait_received("check all\r\n"));
            QVERIFY(wait_until([&] {
                return driver.output_view()->toPlainText().contains(u"6 passed, 1 failed"_s);
            }));
            QCOMPARE(driver.command_line()->history().lines(),
                     (QStringList{u"printf"_s, u"check all"_s}));
            QTest::mouseClick(driver.user_buttons().at(0), Qt::LeftButton);
            QVERIFY(sim.wait_received("debug null\r\n"));
            QVERIFY(wait_until([&] {
                return driver.output_view()->toPlainText().contains(u"debug output disabled"_s);
            }));
            driver.click_disconnect();
            QVERIFY(wait_until([&] { return controls_text(driver) == idle_controls; }));
            QVERIFY(driver.close());
        }
        QCOMPARE_LE(stalls.longest_ms(), stall_bound_ms);
        if (folder_read_only) {
            QCOMPARE(entries(folder), files);
        } else {
            // Besides the session logs, the diagnostic log of the connection, the known devices
            // and the window's state.
            QStringList expected = QStringList(files)
                                   << u"devices.json"_s << u"logs"_s << u"velqor_debug.log"_s
                                   << u"window_state.json"_s;
            expected.sort();
            QCOMPARE(entries(folder), expected);
            QVERIFY(read_file(folder + u"/velqor_debug.log"_s)
                        .contains("INFO:Velqor Debug: Telnet connection established"));
            const QStringList logs = QDir(log_folder).entryList({u"*.log"_s}, QDir::Files);
            QCOMPARE(logs.size(), 1);
            QVERIFY(read_file(log_folder + u'/' + logs[0]).contains("6 passed"));
        }
        QCOMPARE(read_file(folder + u'/' + buttons_name), valid_buttons);
        QCOMPARE(read_file(folder + u'/' + rules_name), valid_rules);
        if (files_read_only) {
            QCOMPARE(read_file(settings), settings_bytes);
            QCOMPARE(read_file(history), QByteArray("printf\n"));
        } else {
            // The history is written in place. The settings are either kept (their writer has
            // no in-place fallback; the failure is logged) or written in place: the address
            // used, and logging, which turned itself off.
            QCOMPARE(read_file(history), QByteArray("printf\ncheck all\n"));
            const QByteArray now = read_file(settings);
            QVERIFY2(now == settings_bytes || now == R"({"last_ip": "127.0.0.1"})",
                     now.constData());
        }
        QVERIFY(modals.boxes.isEmpty());
        QCOMPARE_LE(clock.elapsed(), case_bound_ms);
    }

    // A file where the storage folder goes: one box names it and the folder used instead,
    // where settings, the command history and a session log then live; the file keeps its
    // bytes. (test_window_files checks the box and the settings alone; the fallback here is
    // in a temporary folder of the test's own.)
    void file_in_place_of_the_storage_folder() {
        QElapsedTimer clock;
        clock.start();
        DeviceSim sim({u"--mode"_s, u"normal"_s, u"--interval-ms"_s, u"50"_s});
        QVERIFY(sim.started());
        PrivateStorage storage;
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        Environment environment;
        for (const char* name : {"TMPDIR", "TMP", "TEMP"})
            environment.set(name, QFile::encodeName(temp.path()));
        const QByteArray in_the_way = "not a folder\n";
        write_file(storage.storage_folder(), in_the_way);
        ModalWatcher modals;

        StallWatch stalls;
        QString fallback;
        QString log_folder;
        {
            Window w;
            WindowDriver driver(w);
            w.show();
            QVERIFY(modals.wait_boxes(1));
            QCOMPARE(modals.boxes[0].title, u"Storage Folder"_s);
            fallback = driver.window().storage_path; // the folder it fell back to
            QVERIFY2(
                modals.boxes[0].text.contains(QDir::toNativeSeparators(storage.storage_folder())) &&
                    modals.boxes[0].text.contains(fallback),
                qPrintable(modals.boxes[0].text));
            QVERIFY(QFileInfo(fallback).isDir());
            QVERIFY2(QDir(temp.path())
                             .relativeFilePath(QDir::fromNativeSeparators(fallback))
                             .indexOf(u".."_s) < 0,
                     qPrintable(fallback));
            driver.set_checked(u"log_sessions_action"_s, true);
            driver.connect_to(sim.port());
            QVERIFY(wait_until(
                [&] { return driver.output_view()->toPlainText().contains(u"INFO"_s); }));
            driver.type_command(u"printf"_s);
            QVERIFY(sim.wait_received("printf\r\n"));
            QVERIFY(wait_until(
                [&] { return driver.output_view()->toPlainText().contains(u"end of buffer"_s); }));
            driver.click_disconnect();
            QVERIFY(wait_until([&] { return controls_text(driver) == idle_controls; }));
            QVERIFY(!driver.log_warning()->isVisible());
            log_folder = driver.window().logs_path();
            QVERIFY(driver.close());
        }
        QCOMPARE_LE(stalls.longest_ms(), stall_bound_ms);
        QCOMPARE(read_file(storage.storage_folder()), in_the_way);
        QCOMPARE(read_file(fallback + u"/Velqor_Debug.json"_s),
                 QByteArray(R"({"last_ip": "127.0.0.1", "log_sessions": true})"));
        QCOMPARE(read_file(fallback + u"/command_history.txt"_s), QByteArray("printf\n"));
        const QStringList logs = QDir(log_folder).entryList({u"*.log"_s}, QDir::Files);
        QCOMPARE(logs.size(), 1);
        QVERIFY(read_file(log_folder + u'/' + logs[0]).contains("end of buffer"));
        QCOMPARE(modals.boxes.size(), 1);
        QCOMPARE_LE(clock.elapsed(), case_bound_ms);
    }

    // ---- what the device sends ----

    void device_sends_hostile_bytes_data() {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QStringList>("shown"); // the pane's lines
        QTest::addColumn<bool>("marks_only");   // of those, only the marks and END are known

        QTest::newRow("random bytes, 255 doubled, between marks")
            << marked(64, [](int k) { return random_bytes(32 * 1024, 100 + k, true); }) << marks(64)
            << true;
        // The random bytes may open a subnegotiation, which swallows what follows up to its
        // IAC SE: after the last of them, two bytes and IAC SE end any command they began.
        QByteArray raw = random_bytes(2 * 1024 * 1024, 7, false);
        raw.back() = 'x';
        QTest::newRow("random bytes with Telnet commands as they come")
            << QByteArray(raw + "xx\xff\xf0\r\nEND\r\n") << QStringList{u"END"_s} << true;
        QTest::newRow("NULs and DC1 in lines, a megabyte of NULs")
            << literal("a\0b\x11"
                       "c\r\n") +
                   QByteArray(1024 * 1024, '\0') + literal("\0MARK\0 0000\x11\r\nEND\r\n")
            << QStringList{u"abc"_s, u"MARK 0000"_s, u"END"_s} << false;
        QTest::newRow("invalid UTF-8 inside and between lines")
            << marked(16,
                      [](int k) {
                          return QByteArray("caf\xc3 ok \xc3\xa9 \xc0\xaf overlong \xed\xa0\x80 "
                                            "surrogate \xf4\x90\x80\x80 too high \x80\xbf "
                                            "stray \xf0\x9f\x98 cut ") +
                                 QByteArray::number(k) + QByteArray(1000, '\xfe');
                      })
            <<
            [] {
                QStringList lines;
                for (int k = 0; k < 16; ++k)
                    lines << u"caf ok \u00e9  overlong  surrogate  too high  stray  cut "_s +
                                 QString::number(k)
                          << mark(k);
                return lines << u"END"_s;
            }()
            << false;
        QTest::newRow("a flood of no-operations")
            << marked(32, [](int) { return repeated("\xff\xf1", 64 * 1024); }) << marks(32)
            << false;
        QTest::newRow("a flood of doubled 255s")
            << marked(32, [](int) { return repeated("\xff\xff", 64 * 1024); }) << marks(32)
            << false;
        QTest::newRow("a flood of option requests")
            << marked(16, [](int) { return option_requests(64 * 1024); }) << marks(16) << false;
        QTest::newRow("a flood of subnegotiations")
            << marked(32, [](int) { return repeated("\xff\xfa\x18\x01xterm\xff\xf0", 64 * 1024); })
            << marks(32) << false;
    }

    // The pane shows what decodes, in order, and nothing of the rest; the window answers
    // throughout, and Disconnect ends it.
    void device_sends_hostile_bytes() {
        QFETCH(QByteArray, payload);
        QFETCH(QStringList, shown);
        QFETCH(bool, marks_only);
        QElapsedTimer clock;
        clock.start();
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString payload_file = dir.filePath(u"payload.bin"_s);
        write_file(payload_file, payload);
        DeviceSim sim({u"--mode"_s, u"file"_s, u"--file"_s, payload_file}, true);
        QVERIFY(sim.started());
        PrivateStorage storage;
        ModalWatcher modals;
        Window w;
        WindowDriver driver(w);
        w.show();
        StallWatch stalls;
        driver.connect_to(sim.port());
        const auto pane = [&] { return driver.output_view()->toPlainText(); };
        QVERIFY2(wait_until([&] { return pane().endsWith(u"END\n"_s); },
                            static_cast<int>(case_bound_ms)),
                 qPrintable(pane().right(200)));
        QCOMPARE_LE(stalls.longest_ms(), stall_bound_ms);
        QVERIFY(answers_within(stall_bound_ms));
        if (marks_only)
            QCOMPARE(mark_lines(pane()), shown);
        else
            QCOMPARE(visible_lines(pane()), shown);
        driver.click_disconnect();
        QVERIFY(wait_until([&] { return controls_text(driver) == idle_controls; }));
        QVERIFY(modals.boxes.isEmpty());
        qInfo("%lld bytes in %lld ms, longest stall %lld ms",
              static_cast<long long>(payload.size()), clock.elapsed(), stalls.longest_ms());
        QCOMPARE_LE(clock.elapsed(), case_bound_ms);
    }

    // ---- a device that restarts again and again ----

    // Reconnecting and logging on, the device drops the connection after its lines again and
    // again: one session, one log file that holds what the pane shows, every connection's
    // lines in the pane, and descriptors (handles) that don't pile up.
    void many_device_restarts() {
        constexpr int restarts = 30;
        // A second's wait before each reconnect, then the device's lines; twice that is ample.
        constexpr qint64 bound_ms = restarts * 2000 + case_bound_ms;
        QElapsedTimer clock;
        clock.start();
        DeviceSim sim({u"--mode"_s, u"reset-after"_s, u"--bytes"_s, u"30"_s}, true);
        QVERIFY(sim.started());
        PrivateStorage storage;
        ModalWatcher modals;
        Window w;
        WindowDriver driver(w);
        driver.set_checked(u"reconnect_action"_s, true);
        driver.set_checked(u"log_sessions_action"_s, true);
        // Each connection of this device is short; here it counts as one that lasted, so each
        // restart waits a second, not the growing waits of a device that closes at once.
        driver.window().steady_connection = std::chrono::milliseconds(0);
        w.show();
        const auto pane = [&] { return driver.output_view()->toPlainText(); };
        const auto reconnects = [&] {
            return static_cast<int>(pane().count(u"[Reconnected at "_s));
        };
        StallWatch stalls;
        const int handles_before = open_handles();
        driver.connect_to(sim.port());
        // The first reconnect is the baseline: by then the log is open and the first
        // connection has come and gone.
        QVERIFY(wait_until([&] { return reconnects() >= 1; }, 10000));
        const int handles_base = open_handles();
        const qint64 memory_base = resident_kib();
        int handles_most = handles_base;
        for (int seen = 1; seen < restarts;) {
            QVERIFY2(wait_until([&] { return reconnects() > seen; }, 10000),
                     qPrintable(u"after %1 restarts"_s.arg(seen)));
            seen = reconnects();
            handles_most = std::max(handles_most, open_handles());
            QCOMPARE_LE(clock.elapsed(), bound_ms);
        }
        QVERIFY(driver.window().telnet_thread->isRunning()); // the worker still runs
        driver.click_disconnect();
        QVERIFY(wait_until([&] { return controls_text(driver) == idle_controls; }));
        QCOMPARE_LE(stalls.longest_ms(), stall_bound_ms);

        // Every connection's 30 bytes (two lines and the start of a third), then the reset
        // and the reconnect; of the last one, what came before Disconnect.
        const QString text = pane();
        const QString session = u"line 000000\nline 000001\nline\n[Connection reset by peer]\n"_s;
        const QRegularExpression sessions(
            u"^(?:%1\\n\\[Reconnected at \\d\\d:\\d\\d:\\d\\d\\]\\n){%2}"_s
                .arg(QRegularExpression::escape(session))
                .arg(reconnects()));
        const QRegularExpressionMatch before_last = sessions.match(text);
        QVERIFY2(before_last.hasMatch(), qPrintable(text.left(2000)));
        QVERIFY2(session.startsWith(text.mid(before_last.capturedLength())),
                 qPrintable(text.right(200)));

        const QStringList logs =
            QDir(driver.window().logs_path()).entryList({u"*.log"_s}, QDir::Files);
        QCOMPARE(logs.size(), 1);
        QCOMPARE(visible_lines(
                     QString::fromUtf8(read_file(driver.window().logs_path() + u'/' + logs[0]))),
                 visible_lines(text));

        qInfo("%d restarts in %lld ms; longest stall %lld ms; handles %d before, %d at the first "
              "reconnect, at most %d; resident memory %lld KiB then %lld KiB",
              reconnects(), clock.elapsed(), stalls.longest_ms(), handles_before, handles_base,
              handles_most, memory_base, resident_kib());
        if (handles_base < 0) {
            qInfo("open handles can't be counted on this system: not checked");
        } else {
            // A leak per restart would show as dozens; a socket being opened or closed as one.
            QCOMPARE_LE(handles_most, handles_base + 2);
            QVERIFY2(
                wait_until([&] { return open_handles() <= handles_before; }, 5000),
                qPrintable(
                    u"%1 open at the start, %2 now"_s.arg(handles_before).arg(open_handles())));
        }
#if !defined(__SANITIZE_ADDRESS__) // its quarantine holds freed memory back
        if (memory_base > 0)
            QCOMPARE_LE(resident_kib() - memory_base, 8 * 1024);
#endif
        QVERIFY(modals.boxes.isEmpty());
        QCOMPARE_LE(clock.elapsed(), bound_ms);
    }
};

QTEST_MAIN(TestHostileInputs)
#include "test_hostile_inputs.moc"
