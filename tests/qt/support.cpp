/*
 * Lets GUI tests run with nobody at the screen: a polling timer answers modal dialogs while the
 * code that opened them is still blocked in their event loop, and a worker's signals are gathered
 * in a log object. Both need the GUI thread's event loop to turn, so a test waits through it
 * before it reads what was recorded. The storage folder is switched through an environment
 * variable of the whole process, so it has to be in place before the tested code looks it up. The
 * other functions turn text, controls and process figures into plain values to compare.
 */
#include "support.h"
#include "pane/ansi_splitter.h"

#include "connection/telnet_thread.h"

#include "window/velqor_debug_window.h"
#include "window_driver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QRegularExpression>

// The old value is saved before the body overwrites it. qgetenv() gives a null array for an unset
// variable, which is how the destructor knows to remove it again instead of restoring a value.
PrivateStorage::PrivateStorage() : old_localappdata_(qgetenv("LOCALAPPDATA")) {
    qputenv("LOCALAPPDATA", QFile::encodeName(dir_.path()));
}

PrivateStorage::~PrivateStorage() {
    if (old_localappdata_.isNull())
        qunsetenv("LOCALAPPDATA");
    else
        qputenv("LOCALAPPDATA", old_localappdata_);
}

QString PrivateStorage::storage_folder() const {
    return QDir(dir_.path()).filePath(QStringLiteral("Velqor Debug"));
}

ModalWatcher::ModalWatcher() {
    timer_.setInterval(20);
    // The timer also fires inside the nested loop of a dialog's exec(), so poll() gets its turn
    // while the caller is still waiting there.
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
    timer_.start();
}

void ModalWatcher::poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal)
        return;
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        // button() is null when the box has no Yes, which is what tells a question from a plain
        // notice.
        if (QAbstractButton* yes = box->button(QMessageBox::Yes)) {
            questions.append({box->windowTitle(), box->text()});
            yes->click();
            return;
        }
        boxes.append({box->windowTitle(), box->text()});
        box->done(QMessageBox::Ok);
    } else if (auto* dialog = qobject_cast<QFileDialog*>(modal); dialog && dialog != handling_) {
        // Handled from a fresh event-loop turn: accepting may open the dialog's own question,
        // which this timer must be free to answer.
        ++file_dialogs;
        // The dialog can stay in front for several ticks; remembering it keeps later ones from
        // counting and handling it again. The QPointer clears itself when the dialog is destroyed,
        // so the next dialog counts as new even at the same address.
        handling_ = dialog;
        QTimer::singleShot(0, this, [this, dialog = QPointer<QFileDialog>(dialog)] {
            if (!dialog)
                return;
            if (on_file_dialog)
                on_file_dialog(dialog);
            else
                dialog->reject();
        });
    }
}

bool ModalWatcher::wait_boxes(int count, int timeout_ms) {
    // Counts from the watcher's construction, not from this call: with two boxes already seen,
    // waiting for one more takes a count of 3. Questions and file dialogs don't add to it.
    return wait_until([&] { return boxes.size() >= count; }, timeout_ms);
}

QString numbered_lines(int count, int first) {
    QString text;
    for (int i = first; i < first + count; ++i) {
        text += QStringLiteral("line %1 ").arg(i, 5, 10, QLatin1Char('0'));
        if (i % 10 == 0)
            text += QStringLiteral("\x1b[31mERROR\x1b[0m");
        else if (i % 5 == 0)
            text += QStringLiteral("Error");
        text += QStringLiteral(" status ok\n");
    }
    return text;
}

QByteArray read_file(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

#ifdef _WIN32
#include <windows.h>

#include <psapi.h>
#endif

void choose_file(QFileDialog* dialog, const QString& path) {
    // selectFile() leaves the proposed name in the name field; type over it instead.
    dialog->setDirectory(QFileInfo(path).absolutePath());
    // The field is looked up by its object name in Qt's own dialog. If it isn't found, the dialog
    // is accepted with whatever name it holds.
    if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        name->setText(QFileInfo(path).fileName());
    // accept() is virtual, so the call through the base class still runs the QFileDialog version.
    static_cast<QDialog*>(dialog)->accept(); // QFileDialog hides its accept()
}

QString controls_text(const WindowDriver& window) {
    auto flag = [](const QWidget* widget) { return widget->isEnabled() ? u'E' : u'-'; };
    auto toggle = [&](const QPushButton* b) {
        return flag(b) + QString(b->isChecked() ? u'C' : u'u') + u'(' + shown_label(b->text()) +
               u')';
    };
    // flag() returns a char16_t, and two of those would add up as integers, so the second is
    // wrapped in a QString to make the + join text. "E-E" reads: connect enabled, disconnect
    // disabled, address field enabled.
    return flag(window.button("connect_button")) +
           QString(flag(window.button("disconnect_button"))) + flag(window.address_field()) + u' ' +
           toggle(window.button("debug_toggle_button")) + u' ' +
           toggle(window.button("debug_video_toggle_button")) + u' ' +
           flag(window.button("debug_video_2_button")) + flag(window.button("printf_button")) +
           flag(window.button("check_all_button"));
}

const QString idle_controls = QStringLiteral("E-E -u(Enable Debug) -u(Enable Video Debug) ---");

// Links in "fd" to sockets and pipes have targets that don't exist as paths, and QDir lists such
// links only with QDir::System.
int proc_self_entries(const char* folder) {
    return static_cast<int>(QDir(QStringLiteral("/proc/self/") + QLatin1StringView(folder))
                                .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                                .size());
}

qint64 resident_kib() {
#ifdef _WIN32
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!::K32GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters))
        return -1;
    return static_cast<qint64>(counters.WorkingSetSize / 1024);
#else
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // Read whole: a /proc file has no size, so atEnd() would hold from the start.
    for (const QByteArray& line : status.readAll().split('\n')) {
        // The figure is in KiB already, unlike the byte count on Windows: "VmRSS:   5120 kB" loses
        // its label, is trimmed to "5120 kB" and yields 5120.
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
#endif
}

QStringList visible_lines(QString text) {
    // Matches a single run of digits only, so a sequence with semicolons such as "\x1b[1;31m"
    // stays in the text.
    static const QRegularExpression sequence(QStringLiteral("\x1b\\[\\d+m"));
    text.remove(sequence);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    return text.split(u'\n', Qt::SkipEmptyParts);
}

QString render_ansi(const QStringList& chunks) {
    QString out;
    bool first = true;
    std::optional<int> last;
    for (const QString& chunk : chunks) {
        for (const auto& segment : velqor::split_ansi_text(chunk)) {
            // An empty `last` also means the default colour, so `first` is needed to get the
            // opening "<>". As `last` outlives the chunk, "\x1b[31mred " followed by "printf"
            // gives "<31>red <>printf".
            if (first || last != segment.color) {
                first = false;
                out += u'<';
                if (segment.color)
                    out += QLatin1StringView(velqor::ansi_colours[*segment.color].code);
                out += u'>';
                last = segment.color;
            }
            out += chunk.mid(segment.start, segment.length);
        }
    }
    return out;
}

std::unique_ptr<TelnetThread> start_worker(quint16 port, WorkerLog& log,
                                           std::chrono::milliseconds timeout) {
    auto worker = std::make_unique<TelnetThread>(QStringLiteral("127.0.0.1"), port);
    worker->set_timeout(timeout);
    // Connected before start(), so no early signal is missed. With `log` as the context object the
    // lambdas run in its thread, so its fields need no lock, and the connections end when it is
    // destroyed.
    QObject::connect(worker.get(), &TelnetThread::connection_status, &log,
                     [&log](bool connected, const QString& message) {
                         log.statuses << QString::number(connected) + u':' + message;
                     });
    TelnetThread* raw = worker.get();
    QObject::connect(worker.get(), &TelnetThread::output_chunk, &log,
                     [&log, raw](const velqor::OutputChunk& chunk) {
                         log.text += chunk.text;
                         raw->output_shown(chunk.text.size());
                     });
    QObject::connect(worker.get(), &TelnetThread::output_received, &log,
                     [&log](const QString& text) {
                         log.output += text;
                         log.chunks << text;
                         ++log.outputs;
                     });
    worker->start();
    return worker;
}
