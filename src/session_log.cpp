/*
 * Keeps a text log on disk that callers open, append to and close. Failures come back as a reason
 * string rather than an exception, and a null string means success. After a failed write the log
 * closes itself, and later appends do nothing until open() is called again.
 */
#include "session_log.h"

#include "text_files.h"

#include <QDir>
#include <QFileInfo>

namespace velqor {

QString SessionLog::open(const QString& path) {
    close();
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return QStringLiteral("cannot create the folder %1").arg(QDir::toNativeSeparators(folder));
    file_.setFileName(path);
    // Append keeps what an existing file already holds; Unbuffered passes each write straight to
    // the system, so a failure shows in the append that caused it.
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        const QString reason = QStringLiteral("cannot open %1: %2")
                                   .arg(QDir::toNativeSeparators(path), file_.errorString());
        file_.setFileName(QString());
        return reason;
    }
    return {};
}

QString SessionLog::append(const QString& text) {
    // With no log open the text is dropped and counts as success, so callers need not ask first.
    if (!file_.isOpen() || text.isEmpty())
        return {};
    const QByteArray bytes = platform_text(text);
    // A write cut short (a full disk) is tried again for the rest, which then fails with the
    // system's reason.
    qint64 written = 0;
    while (written < bytes.size()) {
        const qint64 n = file_.write(bytes.constData() + written, bytes.size() - written);
        if (n <= 0)
            break;
        written += n;
    }
    if (written == bytes.size())
        return {};
    const QString reason =
        QStringLiteral("cannot write %1: %2")
            .arg(QDir::toNativeSeparators(file_.fileName()), file_.errorString());
    // The reason is built before this, since closing can reset the file's error.
    close();
    return reason;
}

void SessionLog::close() {
    file_.close();
}

} // namespace velqor
