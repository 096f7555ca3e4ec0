// File ▸ Export as HTML…: the page a browser gets for a capture or a selection, byte for byte;
// a long capture written in slices while output goes on arriving; cancelling; and targets that
// can't be written, which are reported and leave nothing behind.
#include "connection/output_chunk.h"
#include "files/text_files.h"
#include "pane/find_bar.h"
#include "pane/html_export.h"
#include "pane/line_stamps.h"
#include "support.h"
#include "window/velqor_debug_window.h"
#include "window_driver.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;
using Window = VelqorDebugLoggingToolWindow;

// Output is handed to the window's handlers of the worker's output (on_output_received, and
// on_output_chunk with the lines' arrival times) through driver.window(), without a device.

namespace {

// The page for `body` (the text between <pre> and </pre>) titled `title`, in the dark theme's
// colours: the pane's text #dcdfe4 on its #282c34.
QByteArray page(const QString& title, const QString& body) {
    return (u"<!DOCTYPE html>\n"
            "<html>\n"
            "<head>\n"
            "<meta charset=\"utf-8\">\n"
            "<title>"_s +
            title +
            u"</title>\n"
            "<style>\n"
            "html { color: #dcdfe4; background-color: #282c34; }\n"
            "pre { margin: 0; font-family: monospace; white-space: pre-wrap; overflow-wrap: "
            "anywhere; }\n"
            "</style>\n"
            "</head>\n"
            "<body>\n"
            "<pre>\n"_s +
            body + u"</pre>\n</body>\n</html>\n"_s)
        .toUtf8();
}

QString span(const char* colour, const QString& text) {
    return u"<span style=\"color:%1\">%2</span>"_s.arg(QLatin1StringView(colour), text);
}

// A small coloured capture: colours across a line break, markup and references, a tab, an
// escape sequence that is not a colour, a lone surrogate, a character outside the basic plane,
// an empty line, a last line without a break.
const QString capture = u"\x1b[32mOK\x1b[0m <b>&amp; \"q\"\r\n"
                        "\x1b[31mred\ttab\x1b[0m plain\x1b[2J\n"
                        "\x1b[33myellow\nstill\x1b[0m x\n"_s +
                        QChar(0xd800) + u"a\U0001F600\n\nlast"_s;

// Selects document positions `from` to `to` in the pane.
void select(WindowDriver& driver, int from, int to) {
    QTextCursor cursor(driver.output_view()->document());
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    driver.output_view()->setTextCursor(cursor);
}

// Exports through the menu entry to `target`, the file dialog answered by `modals`.
void export_to(WindowDriver& driver, ModalWatcher& modals, const QString& target) {
    modals.on_file_dialog = [&, target](QFileDialog* dialog) { choose_file(dialog, target); };
    driver.trigger(u"export_html_action"_s);
}

// The entries of `folder`, hidden ones too.
QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

} // namespace

class TestHtmlExport : public QObject {
    Q_OBJECT

private slots:
    void text_is_escaped_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("html");
        QTest::newRow("markup") << u"<b>&amp; \"q\" 'a' x>y"_s
                                << u"&lt;b&gt;&amp;amp; &quot;q&quot; 'a' x&gt;y"_s;
        QTest::newRow("line breaks as Save writes them")
            << u"a\r\nb\rc\u2028d\u2029e\u00a0f"_s << u"a\nb\nc\nd\ne f"_s;
        QTest::newRow("tab kept, controls shown")
            << u"\t\x01\x1b[2J\x7f"_s << u"\t\u2401\u241b[2J\u2421"_s;
        QTest::newRow("C1 control") << u"a\u0085b\u009bc"_s << u"a\ufffdb\ufffdc"_s;
        QTest::newRow("surrogates") << QString(QChar(0xdc00)) + u"x\U0001F600"_s + QChar(0xd83d)
                                    << u"\ufffdx\U0001F600\ufffd"_s;
        QTest::newRow("high then high")
            << QString(QChar(0xd83d)) + QChar(0xd83d) + QChar(0xde00) << u"\ufffd\U0001F600"_s;
    }

    void text_is_escaped() {
        QFETCH(QString, text);
        QFETCH(QString, html);
        QString out = u"before "_s;
        velqor::append_html_text(out, text);
        QCOMPARE(out, u"before "_s + html);
    }

    // The whole capture, or the selection, byte for byte; the dialog proposes an .html file
    // named like Save's in the storage folder, and the entry and the dialog say what they do.
    void exported_page_byte_for_byte_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to"); // -1: nothing selected
        QTest::addColumn<QString>("body");
        const QString whole = span("#0dbc79", u"OK"_s) + u" &lt;b&gt;&amp;amp; &quot;q&quot;\n"_s +
                              span("#cd3131", u"red\ttab"_s) + u" plain\u241b[2J\n"_s +
                              span("#e5e510", u"yellow"_s) + u"\n"_s + span("#e5e510", u"still"_s) +
                              u" x\n\ufffda\U0001F600\n\nlast"_s;
        QTest::newRow("whole capture") << 0 << -1 << whole;
        // From inside the green "OK" to inside the yellow "still".
        QTest::newRow("selection")
            << 1 << 43
            << span("#0dbc79", u"K"_s) + u" &lt;b&gt;&amp;amp; &quot;q&quot;\n"_s +
                   span("#cd3131", u"red\ttab"_s) + u" plain\u241b[2J\n"_s +
                   span("#e5e510", u"yellow"_s) + u"\n"_s + span("#e5e510", u"st"_s);
        QTest::newRow("selection of line breaks") << 48 << 55 << u"\n\ufffda\U0001F600\n\n"_s;
    }

    void exported_page_byte_for_byte() {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QString, body);
        PrivateStorage storage;
        ModalWatcher modals;
        Window w;
        WindowDriver driver{w};
        driver.window().on_output_received(capture);
        if (to >= 0)
            select(driver, from, to);
        const QString target = storage.root() + u"/export dir/capture & 1.html"_s;
        QDir().mkpath(QFileInfo(target).absolutePath());
        QString dialog_title, proposed;
        modals.on_file_dialog = [&](QFileDialog* dialog) {
            dialog_title = dialog->windowTitle();
            proposed = dialog->selectedFiles().value(0);
            choose_file(dialog, target);
        };
        QVERIFY(driver.menu(u"file_menu"_s)
                    ->actions()
                    .contains(driver.action(u"export_html_action"_s)));
        QCOMPARE(shown_label(driver.action(u"export_html_action"_s)->text()), u"Export as HTML…"_s);
        driver.trigger(u"export_html_action"_s);
        QCOMPARE(dialog_title, u"Export as HTML"_s);
        QVERIFY2(QRegularExpression(u"^velqor_debug_\\d\\d[A-Z]{3}\\d{4}_\\d{6}\\.html$"_s)
                     .match(QFileInfo(proposed).fileName())
                     .hasMatch(),
                 qPrintable(proposed));
        QCOMPARE(QFileInfo(proposed).absolutePath(), storage.storage_folder());
        QCOMPARE(read_file(target), page(u"capture &amp; 1.html"_s, body));
        // With a selection the user is asked which to write (answered Selection here).
        QCOMPARE(modals.questions.size(), to >= 0 ? 1 : 0);
        if (to >= 0)
            QCOMPARE(modals.questions[0].text, u"Export the selected text or the whole capture?"_s);
        QCOMPARE(modals.boxes.size(), 1);
        QCOMPARE(modals.boxes[0].title, u"Success"_s);
        QCOMPARE(modals.boxes[0].text, u"Output exported to:\n"_s + target);
        QCOMPARE(driver.status(), u"Output exported to "_s + target);
        QCOMPARE(entries(QFileInfo(target).absolutePath()), QStringList{u"capture & 1.html"_s});
    }

    // While time stamps are shown, each line has its stamp in front, as Save writes it; the
    // rows of a long line are one line with one stamp.
    void stamps_go_in_front_of_each_line() {
        PrivateStorage storage;
        ModalWatcher modals;
        Window w;
        WindowDriver driver{w};
        driver.set_checked(u"time_stamps_action"_s, true);
        const qint64 first = 1'700'000'000'123;
        const QString long_line(10000, u'x');
        driver.window().on_output_chunk(velqor::styled_chunk(
            u"one\n\x1b[31m"_s + long_line + u"\x1b[0m\ntwo"_s,
            {{0, first}, {4 + 5, first + 1000}, {4 + 5 + 10000 + 4 + 1, first + 2000}}));
        const QString target = storage.root() + u"/stamped.html"_s;
        export_to(driver, modals, target);
        const QString body = velqor::line_stamp(first) + u"one\n"_s +
                             velqor::line_stamp(first + 1000) + span("#cd3131", long_line) +
                             u"\n"_s + velqor::line_stamp(first + 2000) + u"two"_s;
        QCOMPARE(read_file(target), page(u"stamped.html"_s, body));
        // Without stamps, none.
        driver.set_checked(u"time_stamps_action"_s, false);
        export_to(driver, modals, target);
        QCOMPARE(read_file(target),
                 page(u"stamped.html"_s, u"one\n"_s + span("#cd3131", long_line) + u"\ntwo"_s));
    }

    void empty_pane_and_cancelled_dialog() {
        PrivateStorage storage;
        ModalWatcher modals;
        Window w;
        WindowDriver driver{w};
        driver.trigger(u"export_html_action"_s);
        QCOMPARE(modals.file_dialogs, 0);
        QCOMPARE(modals.boxes.size(), 1);
        QCOMPARE(modals.boxes[0].title, u"No Data"_s);
        QCOMPARE(modals.boxes[0].text, u"No output to export"_s);
        driver.window().on_output_received(u"\n"_s); // an empty line is something to export
        driver.trigger(u"export_html_action"_s);     // the watcher cancels the dialog
        QCOMPARE(modals.file_dialogs, 1);
        QCOMPARE(modals.boxes.size(), 1);
        QCOMPARE(entries(storage.storage_folder()).filter(u".html"_s), QStringList());
    }

    // A capture longer than a slice is written in slices under a progress dialog, with output
    // arriving meanwhile and a history limit that would push lines out: the file is the page
    // of what the pane held when the export began, the same as one written in a single piece.
    void long_capture_is_written_in_slices_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("history_limit");
        QTest::addColumn<int>("slice_chars");
        QTest::newRow("numbered lines, limited history") << numbered_lines(3000) << 3000 << 1000;
        // Slices that end inside a colour, inside a pair of surrogates, on a line break.
        QString long_line;
        for (int i = 0; i < 2000; ++i)
            long_line += i % 3 ? u"\x1b[3%1mab\U0001F600"_s.arg(i % 8) : u"<&>\n"_s;
        QTest::newRow("colours and pairs cut by slices") << long_line << 0 << 7;
        QTest::newRow("one line of many slices") << QString(50000, u'x') << 0 << 999;
    }

    void long_capture_is_written_in_slices() {
        QFETCH(QString, text);
        QFETCH(int, history_limit);
        QFETCH(int, slice_chars);
        PrivateStorage storage;
        ModalWatcher modals;
        const QString whole = storage.root() + u"/whole.html"_s;
        const QString sliced = storage.root() + u"/sliced.html"_s;
        {
            Window w;
            WindowDriver driver{w};
            driver.window().on_output_received(text);
            export_to(driver, modals, whole);
        }
        Window w;
        WindowDriver driver{w};
        w.show();
        // The limit as View ▸ Limit History… sets it, without its box (tested with the filter).
        driver.window().set_history_limit(history_limit);
        driver.pane()->export_slice_chars = slice_chars;
        driver.window().on_output_received(text);
        QTimer late;
        QObject::connect(&late, &QTimer::timeout, &w,
                         [&] { driver.window().on_output_received(numbered_lines(20, 90000)); });
        QString dialog_name, cancel_name;
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, &w, [&] {
            if (auto* progress = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
                progress && dialog_name.isEmpty()) {
                dialog_name = progress->accessibleName();
                if (auto* cancel = progress->findChild<QPushButton*>())
                    cancel_name = cancel->accessibleName();
                late.start(0); // output arrives while the capture is written
            }
        });
        look.start(0);
        export_to(driver, modals, sliced);
        late.stop();
        QCOMPARE(dialog_name, u"Exporting as HTML"_s);
        QCOMPARE(cancel_name, u"Cancel export"_s);
        QVERIFY(driver.output_view()->toPlainText().contains(u"line 90000"_s)); // it did arrive
        const QByteArray expected = read_file(whole);
        QVERIFY(expected.startsWith("<!DOCTYPE html>"));
        QByteArray got = read_file(sliced);
        // Only the titles differ.
        got.replace("<title>sliced.html</title>", "<title>whole.html</title>");
        QVERIFY(got == expected);
        QCOMPARE(modals.boxes.size(), 2);
        QCOMPARE(modals.boxes[1].title, u"Success"_s);
    }

    // Exporting costs the memory of a slice, not of laying out every paragraph it reads (as a
    // text cursor moved over them would: about 45 bytes per character of the capture).
    void export_takes_little_memory() {
        PrivateStorage storage;
        ModalWatcher modals;
        Window w;
        WindowDriver driver{w};
        w.show();
        driver.window().on_output_received(numbered_lines(100000)); // 3 MB
        const qint64 before = resident_kib();
        QVERIFY(before > 0);
        export_to(driver, modals, storage.root() + u"/capture.html"_s);
        QCOMPARE(modals.boxes.value(0).title, u"Success"_s);
        const qint64 grown = resident_kib() - before;
        QVERIFY2(grown < 40 * 1024, qPrintable(u"%1 KiB more"_s.arg(grown)));
    }

    // Cancelling the progress dialog leaves no new file, and an earlier one as it was.
    void cancelled_export_leaves_the_earlier_file() {
        PrivateStorage storage;
        ModalWatcher modals;
        Window w;
        WindowDriver driver{w};
        w.show();
        driver.pane()->export_slice_chars = 100;
        driver.window().on_output_received(numbered_lines(2000));
        const QString folder = storage.root() + u"/out"_s;
        const QString target = folder + u"/kept.html"_s;
        QDir().mkpath(folder);
        {
            QFile earlier(target);
            QVERIFY(earlier.open(QIODevice::WriteOnly));
            earlier.write("earlier page");
        }
        int value_at_cancel = -1;
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, &w, [&] {
            auto* progress = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
            if (progress && progress->value() > 1000 && value_at_cancel < 0) {
                value_at_cancel = progress->value();
                progress->findChild<QPushButton*>()->click();
            }
        });
        look.start(0);
        export_to(driver, modals, target);
        QVERIFY(value_at_cancel > 0);         // cancelled part way
        QCOMPARE(modals.questions.size(), 1); // the dialog's own "replace?" question
        QCOMPARE(modals.boxes.size(), 0);
        QCOMPARE(driver.status(), u"Export cancelled; no file written"_s);
        QCOMPARE(read_file(target), QByteArray("earlier page"));
        QCOMPARE(entries(folder), QStringList{u"kept.html"_s});
    }

    // What can't be written is reported with its reason and leaves nothing new behind; what
    // was in the target's place stays.
    void failing_target_reports_and_leaves_nothing_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason"); // a part of the reason shown
        QTest::newRow("folder in its place") << u"folder"_s << u"directory"_s;
        QTest::newRow("missing folder") << u"missing"_s << QString();
#ifdef Q_OS_UNIX
        // Windows has no named pipes among a folder's files, and no file size limit.
        QTest::newRow("FIFO in its place") << u"fifo"_s << u"FIFO"_s;
        QTest::newRow("full disk") << u"full"_s << QString();
        // All of the page still in the file's buffer when it is committed.
        QTest::newRow("full disk at the last bytes") << u"full at the end"_s << QString();
#endif
    }

    void failing_target_reports_and_leaves_nothing() {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        PrivateStorage storage;
        ModalWatcher modals;
        Window w;
        WindowDriver driver{w};
        w.show();
        driver.pane()->export_slice_chars = 4000; // the write fails part way through
        driver.window().on_output_received(
            numbered_lines(kind == u"full at the end"_s ? 60 : 3000));
        const QString folder = storage.root() + u"/out"_s;
        QDir().mkpath(folder);
        QString target = folder + u"/capture.html"_s;
        if (kind == u"folder"_s)
            QVERIFY(QDir().mkpath(target));
        if (kind == u"missing"_s)
            target = folder + u"/no such folder/capture.html"_s;
#ifdef Q_OS_UNIX
        if (kind == u"fifo"_s)
            QCOMPARE(::mkfifo(QFile::encodeName(target).constData(), 0600), 0);
        rlimit old_limit{};
        getrlimit(RLIMIT_FSIZE, &old_limit);
        if (kind.startsWith(u"full"_s)) {
            // A file size limit makes the write fail part way, like a full disk.
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit small = old_limit;
            small.rlim_cur = kind == u"full"_s ? 16384 : 1024;
            setrlimit(RLIMIT_FSIZE, &small);
        }
#endif
        const QStringList before = entries(folder);
        QString text;
        if (kind == u"folder"_s) {
            // The file dialog would open the folder rather than choose it.
            text = driver.pane()->export_html(target, u"t"_s).failure;
        } else {
            // The dialog asks before a FIFO is chosen: the watcher answers yes.
            modals.on_file_dialog = [&](QFileDialog* dialog) {
                if (auto* name = dialog->findChild<QLineEdit*>(u"fileNameEdit"_s))
                    name->setText(target);
                static_cast<QDialog*>(dialog)->accept();
            };
            driver.trigger(u"export_html_action"_s);
        }
#ifdef Q_OS_UNIX
        setrlimit(RLIMIT_FSIZE, &old_limit);
#endif
        if (kind != u"folder"_s) {
            QCOMPARE(modals.boxes.size(), 1);
            QCOMPARE(modals.boxes[0].title, u"Export Error"_s);
            text = modals.boxes[0].text;
            QVERIFY2(text.startsWith(u"Failed to export file:\n"_s) && text.size() > 23,
                     qPrintable(text));
        }
        QVERIFY2(!text.isEmpty() && text.contains(reason), qPrintable(text));
        QCOMPARE(entries(folder), before);
#ifdef Q_OS_UNIX
        struct stat st {};
        if (kind == u"fifo"_s)
            QVERIFY(::stat(QFile::encodeName(target).constData(), &st) == 0 &&
                    S_ISFIFO(st.st_mode));
#endif
        if (kind == u"folder"_s)
            QVERIFY(QFileInfo(target).isDir() && entries(target).isEmpty());
    }

    // In a folder where the user may not add a file, the export fails and the folder and the
    // file there stay as they were (it is never written over in place). Root may write in any
    // folder, so as root the write runs in a child process that has given up root.
    void read_only_folder_is_left_as_it_was() {
#ifndef Q_OS_UNIX
        QSKIP("the folder's rights are set with chmod and, as root, dropped with setuid");
#else
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString folder = dir.path() + u"/locked"_s;
        const QString existing = folder + u"/capture.html"_s;
        QDir().mkpath(folder);
        {
            QFile file(existing);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("earlier page");
        }
        QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0);
        QVERIFY(::chmod(QFile::encodeName(existing).constData(), 0666) == 0);
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0555) == 0);
        // Bit 0: opening over the existing file succeeded; bit 1: a new file was opened;
        // bit 2: the reason was empty.
        auto write_each = [&] {
            int result = 0;
            for (const QString& path : {existing, folder + u"/new.html"_s}) {
                velqor::FileReplacement file(path);
                const QString reason = file.open();
                if (reason.isEmpty()) {
                    result |= path == existing ? 1 : 2;
                    file.write("new page");
                    file.commit();
                } else if (reason.trimmed().isEmpty()) {
                    result |= 4;
                }
            }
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
        QCOMPARE(read_file(existing), QByteArray("earlier page"));
        QCOMPARE(entries(folder), QStringList{u"capture.html"_s});
#endif
    }
    // Find selects its match; Esc takes that selection away with the bar, so Export as HTML
    // then writes the whole capture without asking (it wrote the one match, and said nothing).
    void a_find_leaves_no_selection_behind() {
        PrivateStorage storage;
        ModalWatcher modals;
        Window w;
        WindowDriver driver{w};
        QVERIFY(driver.show());
        driver.window().on_output_received(capture);
        driver.trigger(u"find_action"_s);
        QTest::keyClicks(driver.find_bar()->field, u"yellow"_s);
        QVERIFY(wait_until([&] { return driver.output_view()->textCursor().hasSelection(); }));
        // A pattern with no match leaves nothing selected either.
        QTest::keyClicks(driver.find_bar()->field, u"zzz"_s);
        QVERIFY(wait_until([&] { return !driver.output_view()->textCursor().hasSelection(); }));
        driver.find_bar()->field->clear();
        QTest::keyClicks(driver.find_bar()->field, u"yellow"_s);
        QVERIFY(wait_until([&] { return driver.output_view()->textCursor().hasSelection(); }));
        QTest::keyClick(driver.find_bar()->field, Qt::Key_Escape);
        QVERIFY(!driver.find_bar()->isVisible());
        QVERIFY(!driver.output_view()->textCursor().hasSelection());
        const QString target = storage.root() + u"/whole.html"_s;
        export_to(driver, modals, target);
        const QByteArray written = read_file(target);
        QVERIFY(modals.questions.isEmpty());
        QVERIFY2(written.contains("OK") && written.contains("last"), written.constData());
    }
    // Control characters show as their pictures (␇ for BEL, ␡ for DEL) in the pane, as the
    // export writes them: a line of nothing but controls has ink in the pane (it was blank).
    void control_characters_show_as_in_the_export() {
        PrivateStorage storage;
        ModalWatcher modals;
        Window w;
        WindowDriver driver{w};
        w.resize(800, 600);
        QVERIFY(driver.show());
        driver.window().on_output_received(u"\x07\x08\x7f\x01\x07\x07\nnext\n"_s);
        QTest::qWait(50);
        QTextEdit* pane = driver.output_view();
        const QImage image =
            pane->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QColor behind = image.pixelColor(image.width() - 2, image.height() - 2);
        const QRect first = pane->cursorRect(QTextCursor(pane->document()));
        int ink = 0;
        for (int y = first.top(); y <= first.bottom(); ++y)
            for (int x = 0; x < image.width() / 2; ++x)
                ink += image.pixelColor(x, y) != behind ? 1 : 0;
        QVERIFY2(ink > 20, qPrintable(QString::number(ink)));
        const QString target = storage.root() + u"/controls.html"_s;
        export_to(driver, modals, target);
        QVERIFY(QString::fromUtf8(read_file(target))
                    .contains(u"\u2407\u2408\u2421\u2401\u2407\u2407"_s));
    }
};

QTEST_MAIN(TestHtmlExport)
#include "test_html_export.moc"
