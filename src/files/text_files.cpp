#include "files/text_files.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStorageInfo>

#include <optional>

namespace velqor {

QByteArray platform_text(const QString& text) {
#ifdef Q_OS_WIN
    QString crlf = text;
    crlf.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return crlf.toUtf8();
#else
    return text.toUtf8();
#endif
}

namespace {

// Writes `bytes` over the existing file at `path`, for a folder where no temporary file can be
// created beside it. Declined (nothing returned, the file untouched) unless the file opens for
// writing and its volume has room for the whole new content; otherwise returns an empty text or
// the reason the write failed.
std::optional<QString> write_in_place(const QString& path, const QByteArray& bytes) {
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    QFile file(path);
    // Opened without truncating: nothing changes until the room is known.
    if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
        return std::nullopt;
    const QStorageInfo volume(path);
    if (!volume.isValid() || !volume.isReady() || volume.bytesAvailable() < bytes.size())
        return std::nullopt;
    if (file.resize(0) && file.write(bytes) == bytes.size() && file.flush()) {
        file.close();
        if (file.error() == QFileDevice::NoError)
            return QString();
    }
    return QStringLiteral("Writing over the file in place failed, it may now be incomplete: ") +
           file.errorString();
}

} // namespace

QString replace_file(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    // Qt's own fallback exists on Unix only; the one below serves every platform alike.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly)) {
        // The temporary file beside the target could not be created.
        return write_in_place(path, bytes).value_or(file.errorString());
    }
    if (file.write(bytes) != bytes.size() || !file.commit())
        return file.errorString();
    return {};
}

} // namespace velqor
