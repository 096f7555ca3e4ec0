// The user's files against a full disk, a broken file, something other than a file in a file's
// place and another user on the same machine: each file is kept as it was or refused, and the
// user is told where they look.
#include "commands/command_buttons_dialog.h"
#include "commands/command_line.h"
#include "commands/highlight_rules_dialog.h"
#include "commands/user_button_row.h"
#include "fifo_unblocker.h"
#include "files/session_log.h"
#include "scripts/base_utilities.h"
#include "support.h"
#include "window/velqor_debug_window.h"
#include "window_driver.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#ifndef Q_OS_WIN
#include <csignal>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;
using Window = VelqorDebugLoggingToolWindow;

namespace {

const QString settings_name = u"Velqor_Debug.json"_s;
const QString history_name = u"command_history.txt"_s;
const QString buttons_name = u"command_buttons.json"_s;
const QString rules_name = u"highlight_rules.json"_s;

// The user's files as a user writes them by hand (compact, unlike the program's indented JSON),
// so that a file the program wrote differs from them.
const QByteArray old_settings = R"({"last_ip": "10.1.2.3", "reconnect": true})";
const QByteArray old_buttons = R"([{"label": "Reboot", "commands": ["reboot"]}])";
const QByteArray old_rules = R"([{"pattern": "ERROR", "color": "#ff0000"}])";

[[maybe_unused]] QByteArray old_history() { // used where a tmpfs can be mounted
    QByteArray lines;
    for (int i = 0; i < 500; ++i)
        lines += "debug video " + QByteArray::number(i) + '\n';
    return lines;
}

void write_file(const QString& path, const QByteArray& bytes) {
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Accepts the modal dialog of type `Dialog` once it is open (bounded), from a timer, as OK does.
template <class Dialog> void accept_when_open() {
    auto* poll = new QTimer;
    auto tries = std::make_shared<int>(250);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, tries] {
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        if (dialog || --*tries == 0) {
            poll->stop();
            poll->deleteLater();
            if (dialog)
                dialog->accept();
        }
    });
    poll->start(20);
}

// The status bar's warning about the storage folder's files.
QString file_warning(const WindowDriver& driver) {
    return driver.file_warning()->text();
}

#ifndef Q_OS_WIN
constexpr uid_t nobody = 65534;

bool is_root() {
    return ::geteuid() == 0;
}

// A small file system of its own (a 64 KB tmpfs), mounted on a temporary folder for the test's
// lifetime and filled on request, as a full disk.
class SmallDisk {
public:
    SmallDisk() {
        mounted_ = dir_.isValid() && ::mount("tmpfs", QFile::encodeName(dir_.path()).constData(),
                                             "tmpfs", 0, "size=64k,mode=0700") == 0;
    }
    ~SmallDisk() {
        if (mounted_ && ::umount(QFile::encodeName(dir_.path()).constData()) != 0)
            ::umount2(QFile::encodeName(dir_.path()).constData(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    QString path() const { return dir_.path(); }
    // Writes a filler file until the disk takes no more; returns whether it is full.
    bool fill() const {
        const QByteArray name = QFile::encodeName(dir_.path() + u"/filler"_s);
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const QByteArray block(4096, 'f');
        bool full = false;
        for (int i = 0; i < 1000 && !full; ++i)
            full = ::write(fd, block.constData(), block.size()) < 0 && errno == ENOSPC;
        // A last partial page is used up too.
        while (full && ::write(fd, "f", 1) == 1) {
        }
        ::close(fd);
        return full;
    }

private:
    QTemporaryDir dir_;
    bool mounted_ = false;
};

#endif

// LOCALAPPDATA and the temporary folder pointed at folders of the test's, restored afterwards.
class Environment {
public:
    Environment() {
        for (const char* name : {"LOCALAPPDATA", "TMPDIR", "TMP", "TEMP"})
            saved_.append({name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name))
                                                                 : std::nullopt});
    }
    ~Environment() {
        for (const auto& [name, value] : saved_) {
            if (value)
                qputenv(name, *value);
            else
                qunsetenv(name);
        }
    }
    void set_storage_root(const QString& root) { qputenv("LOCALAPPDATA", QFile::encodeName(root)); }
    void set_temp(const QString& temp) {
        for (const char* name : {"TMPDIR", "TMP", "TEMP"})
            qputenv(name, QFile::encodeName(temp));
    }

private:
    QList<std::pair<const char*, std::optional<QByteArray>>> saved_;
};

} // namespace

class TestHostileFiles : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
#ifndef Q_OS_WIN
        // A program that writes to a FIFO whose reader went away must not end the test.
        std::signal(SIGPIPE, SIG_IGN);
#endif
    }

    // ---- a full disk -------------------------------------------------------------------

    void full_disk_keeps_each_file_data() {
        QTest::addColumn<QString>("file");
        QTest::newRow("settings (Connect or close)") << settings_name;
        QTest::newRow("command history (a command)") << history_name;
        QTest::newRow("Save Output") << u"capture.txt"_s;
        QTest::newRow("command buttons (the editor's OK)") << buttons_name;
        QTest::newRow("highlight rules (the editor's OK)") << rules_name;
    }

    // Each write of a user's file on a full disk fails as a whole: the earlier file keeps its
    // bytes and the user is told (the Save Error box, the editors' box, the status bar).
    void full_disk_keeps_each_file() {
#ifdef Q_OS_WIN
        QSKIP("a full disk is a small tmpfs mounted for the test, which needs Linux and root");
#else
        if (!is_root())
            QSKIP("a full disk is a small tmpfs mounted for the test, which needs root");
        QFETCH(QString, file);
        SmallDisk disk;
        QVERIFY2(disk.mounted(), "mounting a tmpfs failed");
        Environment env;
        env.set_storage_root(disk.path());
        const QString folder = disk.path() + u"/Velqor Debug"_s;
        const QString target = folder + u'/' + file;
        const QByteArray old = file == settings_name  ? old_settings
                               : file == history_name ? old_history()
                               : file == buttons_name ? old_buttons
                               : file == rules_name   ? old_rules
                                                      : QByteArray("earlier capture\n");
        write_file(target, old);
        LogCapture log;
        ModalWatcher modals;
        Window w;
        WindowDriver driver{w};
        driver.type_address(u"10.9.9.9"_s);
        QVERIFY(disk.fill());

        if (file == settings_name) {
            driver.window().save_settings(); // what Connect and closing do first
            QCOMPARE(read_file(target), old);
            // The diagnostic log, on the same full disk, says once that it could not be written.
            const QStringList warnings = log.messages("WARNING");
            QCOMPARE(warnings.size(), 2);
            QVERIFY2(warnings[0].startsWith(u"Failed to save settings: cannot write "_s),
                     qPrintable(warnings[0]));
            QVERIFY2(warnings[1].startsWith(u"Diagnostic log not written: "_s) &&
                         warnings[1].endsWith(u"No space left on device"_s),
                     qPrintable(warnings[1]));
            QVERIFY2(
                file_warning(driver).startsWith(u"Velqor_Debug.json not saved: cannot write "_s) &&
                    file_warning(driver).contains(u"No space left on device"_s),
                qPrintable(file_warning(driver)));
        } else if (file == history_name) {
            driver.command_line()->setEnabled(true); // as while connected
            driver.type_command(u"printf"_s);
            QCOMPARE(read_file(target), old);
            QVERIFY2(file_warning(driver).startsWith(u"command_history.txt not saved: "_s) &&
                         file_warning(driver).contains(u"No space left on device"_s),
                     qPrintable(file_warning(driver)));
        } else if (file == buttons_name || file == rules_name) {
            if (file == buttons_name) {
                accept_when_open<velqor::CommandButtonsDialog>();
                driver.trigger(u"command_buttons_action"_s);
            } else {
                accept_when_open<velqor::HighlightRulesDialog>();
                driver.trigger(u"highlight_rules_action"_s);
            }
            QCOMPARE(read_file(target), old);
            QCOMPARE(modals.boxes.size(), 1);
            QVERIFY2(modals.boxes[0].text.startsWith(u"Could not save "_s + target) &&
                         modals.boxes[0].text.contains(u"No space left on device"_s),
                     qPrintable(modals.boxes[0].text));
        } else {
            driver.window().on_output_received(u"new capture\n"_s);
            modals.on_file_dialog = [&](QFileDialog* dialog) { choose_file(dialog, target); };
            driver.click_save();
            QCOMPARE(read_file(target), old);
            QCOMPARE(modals.boxes.size(), 1);
            QCOMPARE(modals.boxes[0].title, u"Save Error"_s);
            QCOMPARE(modals.boxes[0].text, u"Failed to save file:\nNo space left on device"_s);
        }
        // Nothing of the failed write is left behind (the diagnostic log is created when a
        // warning is logged, and stays empty on the full disk).
        QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        if (left.removeAll(u"velqor_debug.log"_s) == 1)
            QCOMPARE(read_file(folder + u"/velqor_debug.log"_s), QByteArray());
        QCOMPARE(left, QStringList{file});
#endif
    }

    // ---- a settings file that cannot be used -------------------------------------------

    void unusable_settings_are_copied_aside_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("earlier_copy"); // a copy of an earlier broken file is there
        const QByteArray options =
            R"("reconnect": true, "time_stamps": true, "log_sessions": true, )"
            R"("history_limit": 5000)";
        QTest::newRow("a trailing comma")
            << QByteArray(R"({"last_ip": "10.0.0.1", )" + options + ",}") << false;
        QTest::newRow("cut short")
            << QByteArray(R"({"last_ip": "10.0.0.1", )" + options + ", \"last") << false;
        QTest::newRow("an address that is a number")
            << QByteArray(R"({"last_ip": 10123, )" + options + "}") << false;
        QTest::newRow("an earlier copy is kept")
            << QByteArray(R"({"last_ip": 10123, )" + options + "}") << true;
    }

    // The file is copied aside before anything is written over it, the status bar names the
    // copy, the options that can still be read stay on, and the address field stays empty.
    void unusable_settings_are_copied_aside() {
        QFETCH(QByteArray, content);
        QFETCH(bool, earlier_copy);
        PrivateStorage storage;
        const QString path = storage.storage_folder() + u'/' + settings_name;
        const QString copy = path + u".unreadable"_s;
        write_file(path, content);
        if (earlier_copy)
            write_file(copy, "an earlier broken file");
        LogCapture log;
        ModalWatcher modals;
        {
            Window w;
            WindowDriver driver{w};
            const QStringList warnings = log.messages("WARNING");
            QCOMPARE(warnings.size(), 1);
            QVERIFY(warnings[0].startsWith(u"Failed to load settings: "_s));
            QVERIFY(driver.address().isEmpty());
            QVERIFY(driver.checked(u"reconnect_action"_s));
            QVERIFY(driver.checked(u"time_stamps_action"_s));
            QVERIFY(driver.checked(u"log_sessions_action"_s));
            QCOMPARE(driver.window().history_limit(), 5000); // the limit in force
            const QStringList copies =
                QDir(storage.storage_folder()).entryList({settings_name + u".unreadable*"_s});
            QCOMPARE(copies.size(), earlier_copy ? 2 : 1);
            const QString kept = earlier_copy ? copies.last() : copies.first();
            if (earlier_copy) {
                QVERIFY2(kept.startsWith(settings_name + u".unreadable-"_s), qPrintable(kept));
                QCOMPARE(read_file(copy), QByteArray("an earlier broken file"));
            }
            QCOMPARE(read_file(storage.storage_folder() + u'/' + kept), content);
            QVERIFY2(file_warning(driver).startsWith(u"Velqor_Debug.json can't be used ("_s) &&
                         file_warning(driver).endsWith(u"; a copy of it is kept as "_s + kept),
                     qPrintable(file_warning(driver)));
            driver.close(); // writes the settings
        }
        QCOMPARE(read_file(path), QByteArray(R"({"last_ip": "", "log_sessions": true, )"
                                             R"("reconnect": true, "time_stamps": true, )"
                                             R"("history_limit": 5000})"));
        // The next start finds usable settings: no second copy.
        Window again;
        QCOMPARE(
            QDir(storage.storage_folder()).entryList({settings_name + u".unreadable*"_s}).size(),
            earlier_copy ? 2 : 1);
        QCOMPARE(file_warning(WindowDriver(again)), QString());
        QVERIFY(modals.boxes.isEmpty());
    }

    // ---- the command history -----------------------------------------------------------

    // A history file over the size limit gives its newest lines, and the next command keeps
    // them.
    void oversized_history_keeps_its_newest_lines() {
        PrivateStorage storage;
        const QString path = storage.storage_folder() + u'/' + history_name;
        QByteArray content;
        int count = 0;
        while (content.size() <= velqor::CommandHistory::max_file_size)
            content +=
                "debug line " + QByteArray::number(count++) + " " + QByteArray(60, 'x') + '\n';
        write_file(path, content);
        velqor::CommandLine line(path);
        QCOMPARE(line.history().lines().size(), velqor::CommandHistory::max_lines);
        QCOMPARE(line.history().lines().last().section(u' ', 0, 2),
                 u"debug line "_s + QString::number(count - 1));
        line.field->setText(u"printf"_s);
        QTest::keyClick(line.field, Qt::Key_Return);
        const QList<QByteArray> written = read_file(path).split('\n');
        QCOMPARE(written.size(), velqor::CommandHistory::max_lines + 1); // the last one empty
        QCOMPARE(written[written.size() - 2], QByteArray("printf"));
        QVERIFY(written[written.size() - 3].startsWith("debug line " +
                                                       QByteArray::number(count - 1) + ' '));
        QVERIFY(content.endsWith(written.mid(0, written.size() - 2).join('\n') + '\n'));
    }

    // ---- something other than a file in a file's place ---------------------------------

    void no_file_in_its_place_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("fifo"); // else a folder
        for (const QString& file :
             {settings_name, history_name, buttons_name, rules_name, u"devices.json"_s}) {
            QTest::addRow("FIFO as %s", qPrintable(file)) << file << true;
            QTest::addRow("folder as %s", qPrintable(file)) << file << false;
        }
    }

    // The window starts (a FIFO used to block it in open()), names the file in the status bar
    // and leaves it as it is, also when closing writes the settings.
    void no_file_in_its_place() {
        QFETCH(QString, file);
        QFETCH(bool, fifo);
        PrivateStorage storage;
        const QString path = storage.storage_folder() + u'/' + file;
        QVERIFY(QDir().mkpath(storage.storage_folder()));
#ifdef Q_OS_WIN
        if (fifo)
            QSKIP("Windows keeps named pipes in their own name space (\\\\.\\pipe\\), never in a "
                  "folder of files");
        QVERIFY(QDir().mkpath(path));
#else
        if (fifo)
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else
            QVERIFY(QDir().mkpath(path));
        FifoUnblocker unblocker(path, std::chrono::seconds(5));
#endif
        LogCapture log;
        ModalWatcher modals;
        {
            Window w;
            WindowDriver driver{w};
#ifndef Q_OS_WIN
            QVERIFY2(!unblocker.stop(), "the window waited on the FIFO");
#endif
            w.show();
            const QString shown = file_warning(driver);
            QVERIFY2(shown.startsWith(file) && shown.contains(fifo ? u"FIFO"_s : u"directory"_s),
                     qPrintable(shown));
            QVERIFY2(!log.messages("WARNING").filter(file).isEmpty(),
                     qPrintable(log.messages("WARNING").join(u'\n')));
            driver.close();
        }
        QTest::qWait(50);
        QVERIFY(modals.boxes.isEmpty());
#ifndef Q_OS_WIN
        struct stat st {};
        QCOMPARE(::lstat(QFile::encodeName(path).constData(), &st), 0);
        QVERIFY(fifo ? S_ISFIFO(st.st_mode) : S_ISDIR(st.st_mode));
#else
        QVERIFY(QFileInfo(path).isDir());
#endif
    }

    // ---- the fallback folder in the shared temporary folder ----------------------------

    void planted_fallback_folder_is_refused_data() {
        QTest::addColumn<QString>("planted"); // how <temp>/Velqor Debug was planted
        QTest::newRow("another user's folder") << u"folder of nobody"_s;
        QTest::newRow("another user's link to a folder") << u"link of nobody"_s;
        QTest::newRow("own folder others may write") << u"own folder, mode 0777"_s;
    }

    // When the storage folder can't be made, the folder in the temporary folder is used only if
    // it is the user's own and private; else a fresh private one. Nothing planted is read and
    // nothing is written through a planted link.
    void planted_fallback_folder_is_refused() {
#ifdef Q_OS_WIN
        QSKIP("the folder's owner and POSIX modes are set with chown and chmod; a Windows user's "
              "%TEMP% is private to that user");
#else
        QFETCH(QString, planted);
        if (planted.contains(u"nobody"_s) && !is_root())
            QSKIP("planting a folder of another user (nobody) needs root for chown");
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString temp = root.path() + u"/tmp"_s;
        QVERIFY(QDir().mkpath(temp));
        QVERIFY(::chmod(QFile::encodeName(temp).constData(), 01777) == 0);
        Environment env;
        env.set_temp(temp);
        write_file(root.path() + u"/local"_s, "a file in the way of the storage folder");
        env.set_storage_root(root.path() + u"/local"_s);

        // The victim's folder: settings and a button that would reach the device.
        const QString victim = root.path() + u"/victim"_s;
        write_file(victim + u'/' + settings_name, R"({"last_ip": "10.6.6.6"})");
        write_file(victim + u'/' + buttons_name,
                   R"([{"label": "Check All", "commands": ["factory reset"]}])");
        const QString shared = temp + u"/Velqor Debug"_s;
        const QByteArray shared_name = QFile::encodeName(shared);
        if (planted.startsWith(u"link"_s)) {
            QVERIFY(QFile::link(victim, shared));
            QCOMPARE(::lchown(shared_name.constData(), nobody, nobody), 0);
        } else {
            QVERIFY(QDir().rename(victim, shared));
            const bool own = planted.startsWith(u"own"_s);
            QCOMPARE(::chmod(shared_name.constData(), own ? 0777 : 0755), 0);
            if (!own)
                QCOMPARE(::chown(shared_name.constData(), nobody, nobody), 0);
        }

        ModalWatcher modals;
        Window w;
        WindowDriver driver{w};
        w.show();
        QVERIFY(modals.wait_boxes(1)); // the storage folder's warning names the folder used
        // The folder the window chose instead (its name is only known once chosen).
        QVERIFY(QDir::cleanPath(driver.window().storage_path) != QDir::cleanPath(shared));
        QVERIFY2(driver.window().storage_path.startsWith(shared + u'-'),
                 qPrintable(driver.window().storage_path));
        QVERIFY(modals.boxes[0].text.contains(driver.window().storage_path));
        struct stat st {};
        QCOMPARE(::lstat(QFile::encodeName(driver.window().storage_path).constData(), &st), 0);
        QVERIFY(S_ISDIR(st.st_mode));
        QCOMPARE(st.st_uid, ::geteuid());
        QCOMPARE(st.st_mode & 07777, 0700u);
        QVERIFY(driver.address().isEmpty());
        QVERIFY(driver.user_button_row()->buttons().empty());
        QVERIFY(driver.window().logs_path().startsWith(driver.window().storage_path));
#endif
    }

    // A fallback folder of its own: made private, and kept (closed to others) at the next start.
    void own_fallback_folder_is_private() {
#ifdef Q_OS_WIN
        QSKIP("POSIX modes: a Windows user's %TEMP% is private to that user");
#else
        QTemporaryDir root;
        QVERIFY(root.isValid());
        Environment env;
        env.set_temp(root.path());
        write_file(root.path() + u"/local"_s, "in the way");
        env.set_storage_root(root.path() + u"/local"_s);
        const QString expected = root.path() + u"/Velqor Debug"_s;
        for (const mode_t before : {mode_t(0), mode_t(0755)}) {
            if (before)
                QCOMPARE(::chmod(QFile::encodeName(expected).constData(), before), 0);
            const velqor::StorageFolder folder = velqor::obtain_storage_folder(u"Velqor Debug"_s);
            QCOMPARE(folder.path, expected);
            struct stat st {};
            QCOMPARE(::lstat(QFile::encodeName(expected).constData(), &st), 0);
            QCOMPARE(st.st_mode & 07777, 0700u);
        }
        // Session logs in it are the user's alone.
        velqor::SessionLog log;
        const QString log_path = expected + u"/logs/velqor_debug_01JAN2026_000000.log"_s;
        QCOMPARE(log.open(log_path), QString());
        QCOMPARE(log.append(u"line\n"_s), QString());
        log.close();
        struct stat st {};
        QCOMPARE(::lstat(QFile::encodeName(log_path).constData(), &st), 0);
        QCOMPARE(st.st_mode & 07777, 0600u);
        QCOMPARE(::lstat(QFile::encodeName(expected + u"/logs"_s).constData(), &st), 0);
        QCOMPARE(st.st_mode & 07777, 0700u);
#endif
    }

    void session_log_is_never_planted_data() {
        QTest::addColumn<QString>("planted");
        QTest::newRow("a link to the victim's file") << u"link"_s;
        QTest::newRow("another user's file") << u"file of nobody"_s;
        QTest::newRow("a FIFO") << u"fifo"_s;
    }

    // What is already at a session log's name is continued only when it is the user's own
    // regular file: a link is not followed, and nothing else is written to.
    void session_log_is_never_planted() {
#ifdef Q_OS_WIN
        QSKIP("symbolic links, FIFOs and file owners are POSIX mechanisms here; O_NOFOLLOW and the "
              "owner check compile out on Windows, whose %LOCALAPPDATA% is private to the user");
#else
        QFETCH(QString, planted);
        if (planted.contains(u"nobody"_s) && !is_root())
            QSKIP("a file of another user (nobody) is made with chown, which needs root");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString victim = dir.path() + u"/victim/.bashrc"_s;
        write_file(victim, "alias ls='ls --color'\n");
        const QString log_path = dir.path() + u"/logs/velqor_debug_01JAN2026_000000.log"_s;
        QVERIFY(QDir().mkpath(dir.path() + u"/logs"_s));
        const QByteArray name = QFile::encodeName(log_path);
        if (planted == u"link"_s) {
            QVERIFY(QFile::link(victim, log_path));
        } else if (planted == u"fifo"_s) {
            QCOMPARE(::mkfifo(name.constData(), 0666), 0);
        } else {
            write_file(log_path, "planted\n");
            QCOMPARE(::chown(name.constData(), nobody, nobody), 0);
        }
        FifoUnblocker unblocker(log_path, std::chrono::seconds(5));
        velqor::SessionLog log;
        const QString reason = log.open(log_path);
        QVERIFY2(!unblocker.stop(), "the log waited on the FIFO");
        log.append(u"device output\n"_s);
        log.close();
        QVERIFY2(reason.startsWith(u"cannot open "_s + log_path + u": "_s), qPrintable(reason));
        QVERIFY(!log.is_open());
        QCOMPARE(read_file(victim), QByteArray("alias ls='ls --color'\n"));
        if (planted.contains(u"nobody"_s))
            QCOMPARE(read_file(log_path), QByteArray("planted\n"));
#endif
    }
};

int main(int argc, char** argv) {
    // Every case ends within a minute, or the run ends with the case named.
    if (!qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT"))
        qputenv("QTEST_FUNCTION_TIMEOUT", "60000");
    QApplication app(argc, argv);
    TestHostileFiles test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_hostile_files.moc"
