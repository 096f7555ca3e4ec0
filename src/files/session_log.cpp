#include "files/session_log.h"

#include "files/text_files.h"

#include <QDir>
#include <QFileInfo>

namespace velqor {

QString SessionLog::open(const QString& path) {
    close();
    const QString folder = QFileInfo(path).absolutePath();
    if (!make_folder(folder))
        return QStringLiteral("cannot create the folder %1").arg(QDir::toNativeSeparators(folder));
    const QString failure = open_for_appending(file_, path);
    if (!failure.isEmpty())
        return QStringLiteral("cannot open %1: %2").arg(QDir::toNativeSeparators(path), failure);
    path_ = path;
    return {};
}

QString SessionLog::append(const QString& text) {
    if (!file_.isOpen() || text.isEmpty())
        return {};
    // A file deleted while open, or in a deleted folder, still takes writes without an error on
    // some systems, and the text would be lost unseen.
    if (!QFileInfo::exists(path_)) {
        const QString reason = QStringLiteral("cannot write %1: the file was removed")
                                   .arg(QDir::toNativeSeparators(path_));
        close();
        return reason;
    }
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
    const QString reason = QStringLiteral("cannot write %1: %2")
                               .arg(QDir::toNativeSeparators(path_), file_.errorString());
    close();
    return reason;
}

SessionLog::~SessionLog() {
    close();
}

// A connection that showed nothing (refused, or closed before any text) leaves no empty log.
void SessionLog::close() {
    if (!file_.isOpen())
        return;
    const bool empty = file_.size() == 0;
    file_.close();
    // By name: QFile opened from a descriptor knows none.
    if (empty)
        QFile::remove(path_);
    path_.clear();
}

} // namespace velqor
