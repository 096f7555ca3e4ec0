// What the window keeps on disk and opens on the desktop: settings, the storage folder, saved
// captures, the folder link and the documentation page.
#include "files/text_files.h"
#include "support.h"
#include "window/velqor_debug_window.h"
#include "window_driver.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;
using Window = VelqorDebugLoggingToolWindow;

// Through driver.window() on purpose: the paths of the storage folder and the settings file as the
// window took them (a fallback folder is one the test can't name beforehand), and output handed to
// the worker's output handler without a device.

namespace {

void write_file(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Receives what the window hands to the desktop.
class DesktopSpy : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
    Q_INVOKABLE void open(const QUrl& url) { opened << url; }
};

} // namespace

class TestWindowFiles : public QObject {
    Q_OBJECT

private slots:
    void settings_round_trip_through_the_window() {
        PrivateStorage storage;
        const QString file = storage.storage_folder() + u"/Velqor_Debug.json"_s;
        write_file(file, "{\"last_ip\": \"  10.0.0.7 \", \"other\": 1}");
        {
            Window w;
            WindowDriver driver{w};
            QCOMPARE(driver.window().storage_file, QDir::toNativeSeparators(file));
            QCOMPARE(driver.address(), u"  10.0.0.7 "_s); // as stored, not trimmed
            driver.close();
        }
        QCOMPARE(read_file(file), QByteArray("{\"last_ip\": \"10.0.0.7\"}"));
        {
            Window w;
            WindowDriver driver{w};
            driver.address_field()->clear();
            driver.close();
        }
        QCOMPARE(read_file(file), QByteArray("{\"last_ip\": \"\"}"));
        Window w;
        WindowDriver driver{w};
        QVERIFY(driver.address().isEmpty());
    }

    void unusable_storage_folder_falls_back_with_one_warning() {
        PrivateStorage storage;
        write_file(storage.storage_folder(), "a file where the folder should be");
        ModalWatcher modals;
        Window w;
        WindowDriver driver{w};
        w.show();
        QVERIFY(modals.wait_boxes(1));
        QTest::qWait(100);
        QCOMPARE(modals.boxes.size(), 1);
        QVERIFY(modals.boxes[0].text.contains(QDir::toNativeSeparators(storage.storage_folder())));
        QVERIFY(QFileInfo(driver.window().storage_path).isDir());
        QVERIFY(driver.window().storage_path != storage.storage_folder());
        driver.type_address(u"1.2.3.4"_s);
        driver.window().save_settings(); // settings still work in the fallback folder
        QCOMPARE(read_file(driver.window().storage_file), QByteArray("{\"last_ip\": \"1.2.3.4\"}"));
    }

    void save_file_name_uses_english_months_whatever_the_locale() {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        const char* months[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
        for (int m = 1; m <= 12; ++m) {
            const QDateTime when(QDate(2025, m, 7), QTime(9, 30, 15));
            QCOMPARE(Window::save_file_name(when),
                     u"velqor_debug_07%1%2_093015.txt"_s.arg(QLatin1StringView(months[m - 1]))
                         .arg(2025));
        }
        QCOMPARE(Window::save_file_name(QDateTime(QDate(2024, 12, 31), QTime(23, 5, 9))),
                 u"velqor_debug_31DEC2024_230509.txt"_s);
        QLocale::setDefault(QLocale::c());
    }

    void save_writes_the_plain_text_exactly() {
        PrivateStorage storage;
        ModalWatcher modals;
        Window w;
        WindowDriver driver{w};
        driver.window().on_output_received(
            u"\x1b[32mgr\u00fcn\x1b[0m line\nsecond \u2713\n\nlast"_s);
        const QString target = storage.root() + u"/out dir/capture.log"_s;
        QDir().mkpath(QFileInfo(target).absolutePath());
        QString dialog_title, proposed;
        modals.on_file_dialog = [&](QFileDialog* dialog) {
            dialog_title = dialog->windowTitle();
            proposed = dialog->selectedFiles().value(0);
            driver.window().on_output_received(u"late text"_s); // arrives while the dialog is open
            choose_file(dialog, target);
        };
        driver.click_save();
        QCOMPARE(dialog_title, u"Save Output"_s);
        QVERIFY2(QRegularExpression(u"^velqor_debug_\\d\\d[A-Z]{3}\\d{4}_\\d{6}\\.txt$"_s)
                     .match(QFileInfo(proposed).fileName())
                     .hasMatch(),
                 qPrintable(proposed));
        QCOMPARE(QFileInfo(proposed).absolutePath(), storage.storage_folder());
        QByteArray expected = u"gr\u00fcn line\nsecond \u2713\n\nlast"_s.toUtf8();
#ifdef Q_OS_WIN
        expected.replace("\n", "\r\n"); // the platform's line ends: CR LF
#endif
        QCOMPARE(read_file(target), expected);
        QCOMPARE(driver.status(), u"Output saved to "_s + target);
        QCOMPARE(modals.boxes.size(), 1);
        QCOMPARE(modals.boxes[0].title, u"Success"_s);
        QCOMPARE(modals.boxes[0].text, u"Output saved to:\n"_s + target);
    }

    // A long capture is read in slices with the window live; the file is what the pane held
    // when Save was pressed, byte for byte as the pane's plain text, whatever its line breaks
    // and blanks, even when text arrives meanwhile and the history limit would drop lines.
    void save_reads_a_long_capture_in_slices_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("history_limit");
        QTest::newRow("line breaks of every kind")
            << u"a\r\nb\rc\nd\u2029e\u2028f\u00a0g\x1b[31m\r\x1b[0m\nh\n\npartial"_s << 0;
        QTest::newRow("numbered lines, limited history") << numbered_lines(3000) << 3000;
        QTest::newRow("ends with a line break") << numbered_lines(700) << 0;
        QTest::newRow("long enough to take many slices") << numbered_lines(300000) << 0;
    }

    void save_reads_a_long_capture_in_slices() {
        QFETCH(QString, text);
        QFETCH(int, history_limit);
        PrivateStorage storage;
        ModalWatcher modals;
        Window w;
        WindowDriver driver{w};
        w.show();
        driver.window().set_history_limit(history_limit);
        driver.pane()->live_text_chars = 0; // every capture counts as long
        driver.window().on_output_received(text);
        const QString before = driver.output_view()->toPlainText();
        // Output arriving while the capture is read: not in the file, and nothing it pushes
        // out of a limited history is missing from it.
        QTimer late;
        QObject::connect(&late, &QTimer::timeout, &w,
                         [&] { driver.window().on_output_received(numbered_lines(20, 90000)); });
        late.start(0);
        const QString target = storage.root() + u"/capture.txt"_s;
        modals.on_file_dialog = [&](QFileDialog* dialog) {
            late.stop();
            choose_file(dialog, target);
        };
        driver.click_save();
        QVERIFY(driver.output_view()->toPlainText().contains(u"line 90000"_s)); // it did arrive
        QVERIFY(read_file(target) == velqor::platform_text(before));
        QCOMPARE(modals.boxes.size(), 1);
        QCOMPARE(modals.boxes[0].title, u"Success"_s);
    }

    void empty_pane_blank_pane_and_cancel() {
        PrivateStorage storage;
        ModalWatcher modals;
        Window w;
        WindowDriver driver{w};
        driver.click_save();
        QCOMPARE(modals.boxes.size(), 1);
        QCOMPARE(modals.boxes[0].title, u"No Data"_s);
        QCOMPARE(modals.boxes[0].text, u"No output to save"_s);
        QCOMPARE(modals.file_dialogs, 0);

        driver.window().on_output_received(
            u"  \n\n"_s);    // blanks and empty lines are something to save
        driver.click_save(); // the watcher cancels the dialog
        QCOMPARE(modals.file_dialogs, 1);
        QCOMPARE(modals.boxes.size(), 1);
        QCOMPARE(QDir(storage.storage_folder()).entryList({u"*.txt"_s}, QDir::Files).size(), 0);
    }

    void failed_save_reports_and_keeps_the_earlier_file() {
#ifndef Q_OS_UNIX
        QSKIP("a full disk is imitated with a file size limit, which only Unix has");
#else
        PrivateStorage storage;
        ModalWatcher modals;
        Window w;
        WindowDriver driver{w};
        const QString target = storage.root() + u"/kept.txt"_s;
        write_file(target, "earlier capture");
        driver.window().on_output_received(QString(20000, u'x'));
        modals.on_file_dialog = [&](QFileDialog* dialog) { choose_file(dialog, target); };
        // A file size limit makes the write fail part way, like a full disk.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit old_limit{};
        getrlimit(RLIMIT_FSIZE, &old_limit);
        rlimit small = old_limit;
        small.rlim_cur = 4096;
        setrlimit(RLIMIT_FSIZE, &small);
        driver.click_save();
        setrlimit(RLIMIT_FSIZE, &old_limit);
        QCOMPARE(modals.questions.size(), 1); // the dialog's own "replace?" question
        QCOMPARE(modals.boxes.size(), 1);
        QCOMPARE(modals.boxes[0].title, u"Save Error"_s);
        QVERIFY(modals.boxes[0].text.startsWith(u"Failed to save file:\n"_s));
        QVERIFY(modals.boxes[0].text.size() > 21); // with the reason
        QCOMPARE(read_file(target), QByteArray("earlier capture"));
        QCOMPARE(driver.pane()->plain_text(), QString(20000, u'x')); // the pane keeps its text
#endif
    }

    // A folder where the user may change an existing file but not add one: saving over that
    // file writes it in place; a new file there still fails, and nothing else is left behind.
    // Root may create files in any folder, so as root the writes run in a child process that
    // has given up root for the "nobody" user.
    void save_over_a_file_in_a_folder_without_create_rights() {
#ifndef Q_OS_UNIX
        QSKIP("the folder's rights are set with chmod and, as root, dropped with setuid");
#else
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString folder = dir.path() + u"/locked"_s;
        const QString existing = folder + u"/capture.txt"_s;
        const QString fresh = folder + u"/new.txt"_s;
        const QString read_only = folder + u"/kept.txt"_s;
        write_file(existing, "earlier capture");
        write_file(read_only, "kept capture");
        QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0);
        QVERIFY(::chmod(QFile::encodeName(existing).constData(), 0666) == 0);
        QVERIFY(::chmod(QFile::encodeName(read_only).constData(), 0444) == 0);
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0555) == 0);
        const QByteArray text = "new capture\nline two";

        // Bit 0: the existing file could not be replaced; bit 1: a new file was created;
        // bit 2: a file the user may not write was written.
        auto write_each = [&] {
            int result = 0;
            if (!velqor::replace_file(existing, text).isEmpty())
                result |= 1;
            if (velqor::replace_file(fresh, text).isEmpty())
                result |= 2;
            if (velqor::replace_file(read_only, text).isEmpty())
                result |= 4;
            return result;
        };
        int result = -1;
        if (::geteuid() != 0) {
            result = write_each();
        } else {
            const pid_t child = ::fork();
            QVERIFY(child >= 0);
            if (child == 0) {
                const uid_t nobody = 65534;
                if (::setgid(nobody) != 0 || ::setuid(nobody) != 0)
                    ::_exit(100);
                ::_exit(write_each());
            }
            int status = 0;
            QCOMPARE(::waitpid(child, &status, 0), child);
            QVERIFY(WIFEXITED(status));
            result = WEXITSTATUS(status);
            QVERIFY2(result != 100, "could not give up root");
        }
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
        QCOMPARE(result, 0);
        QCOMPARE(read_file(existing), text);
        QCOMPARE(read_file(read_only), QByteArray("kept capture"));
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{u"capture.txt"_s, u"kept.txt"_s}));
#endif
    }

    void clear_empties_the_pane_only() {
        PrivateStorage storage;
        Window w;
        WindowDriver driver{w};
        driver.window().on_output_received(u"text"_s);
        driver.status_bar()->showMessage(u"Connected to x:60077"_s);
        driver.click_clear();
        QVERIFY(driver.output_view()->toPlainText().isEmpty());
        QCOMPARE(driver.status(), u"Connected to x:60077"_s);
    }

    void folder_link_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("html");
        QTest::newRow("blank in the name")
            << u"/home/u/AppData/Local/Velqor Debug"_s
            << u"<a href=\"file:///home/u/AppData/Local/Velqor Debug\">Open save folder</a>"_s;
        QTest::newRow("windows path")
            << u"C:\\Users\\u\\AppData\\Local\\Velqor Debug"_s
            << u"<a href=\"file:///C:\\Users\\u\\AppData\\Local\\Velqor Debug\">Open save folder</a>"_s;
        QTest::newRow("markup characters")
            << u"/tmp/a&b \"<i>\""_s
            << u"<a href=\"file:///tmp/a&amp;b &quot;&lt;i&gt;&quot;\">Open save folder</a>"_s;
    }

    void folder_link() {
        QFETCH(QString, folder);
        QFETCH(QString, html);
        QCOMPARE(Window::folder_link_html(folder), html);
    }

    void folder_link_target_is_the_folder_data() {
        QTest::addColumn<QString>("folder");
        QTest::newRow("blank") << u"/home/u/AppData/Local/Velqor Debug"_s;
        QTest::newRow("hash, question mark, percent") << u"/tmp/C#dev/what?/100%41 x"_s;
        QTest::newRow("markup") << u"/tmp/a&b \"<i>\""_s;
    }

    void folder_link_target_is_the_folder() {
        QFETCH(QString, folder);
        QTextDocument rendered;
        rendered.setHtml(Window::folder_link_html(folder));
        QCOMPARE(rendered.toPlainText(), u"Open save folder"_s);
        QTextCursor cursor(&rendered);
        cursor.setPosition(1);
        // What the label hands to the desktop: the href parsed as a URL.
        QCOMPARE(QUrl(cursor.charFormat().anchorHref()).toLocalFile(), folder);
    }

    void folder_link_opens_the_storage_folder() {
        PrivateStorage storage;
        Window w;
        WindowDriver driver{w};
        QCOMPARE(driver.label("open_folder_label")->text(),
                 Window::folder_link_html(driver.window().storage_path));
        QVERIFY(driver.label("open_folder_label")->openExternalLinks());
        // The target the label hands to the desktop is the folder itself.
        QTextDocument rendered;
        rendered.setHtml(driver.label("open_folder_label")->text());
        QTextCursor cursor(&rendered);
        cursor.setPosition(1);
        const QString href = cursor.charFormat().anchorHref();
        const QString target = QDir::toNativeSeparators(QUrl(href).toLocalFile());
        QCOMPARE(target, driver.window().storage_path);
        QVERIFY(QFileInfo(target).isDir());
#ifdef Q_OS_WIN
        // A drive path after "file:///", the blank of "Velqor Debug" in it.
        QVERIFY2(QRegularExpression(u"^file:///[A-Za-z]:[\\\\/]"_s).match(href).hasMatch(),
                 qPrintable(href));
        QVERIFY(href.contains(u"Velqor Debug"_s));
#endif
    }

    void documentation_opens_or_warns_with_its_path() {
        PrivateStorage storage;
        ModalWatcher modals;
        DesktopSpy desktop;
        QDesktopServices::setUrlHandler(u"file"_s, &desktop, "open");
        Window w;
        WindowDriver driver{w};
        const QString doc = Window::documentation_path();
        QCOMPARE(QFileInfo(doc).absolutePath(),
                 QCoreApplication::applicationDirPath() + u"/documentation"_s);
        QFile::remove(doc);
        driver.trigger(u"documentation_action"_s);
        QCOMPARE(modals.boxes.size(), 1);
        QCOMPARE(modals.boxes[0].title, u"Documentation Not Found"_s);
        QCOMPARE(modals.boxes[0].text, u"Documentation file not found at:\n"_s + doc);
        QVERIFY(desktop.opened.isEmpty());

        write_file(doc, "<html></html>");
        driver.trigger(u"documentation_action"_s);
        QCOMPARE(modals.boxes.size(), 1);
        QCOMPARE(desktop.opened, QList<QUrl>{QUrl::fromLocalFile(doc)});
        QFile::remove(doc);
        QDesktopServices::unsetUrlHandler(u"file"_s);
    }
};

QTEST_MAIN(TestWindowFiles)
#include "test_window_files.moc"
