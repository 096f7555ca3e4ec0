#include "files/text_files.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStorageInfo>

#include <algorithm>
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

// Writes all of `bytes` to `file` in pieces, counting them in `written`; false if one failed.
bool write_counted(QFileDevice& file, const QByteArray& bytes, std::atomic<qint64>* written) {
    constexpr qint64 piece = 4 << 20;
    for (qint64 at = 0; at < bytes.size(); at += piece) {
        const qint64 size = std::min(piece, bytes.size() - at);
        if (file.write(bytes.constData() + at, size) != size)
            return false;
        if (written)
            *written = at + size;
    }
    return true;
}

// Writes `bytes` over the existing file at `path`, for a folder where no temporary file can be
// created beside it. Declined (nothing returned, the file untouched) unless the file opens for
// writing and its volume has room for the whole new content; otherwise returns an empty text or
// the reason the write failed.
std::optional<QString> write_in_place(const QString& path, const QByteArray& bytes,
                                      std::atomic<qint64>* written) {
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    QFile file(path);
    // Opened without truncating: nothing changes until the room is known.
    if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
        return std::nullopt;
    const QStorageInfo volume(path);
    if (!volume.isValid() || !volume.isReady() || volume.bytesAvailable() < bytes.size())
        return std::nullopt;
    if (file.resize(0) && write_counted(file, bytes, written) && file.flush()) {
        file.close();
        if (file.error() == QFileDevice::NoError)
            return QString();
    }
    return QStringLiteral("Writing over the file in place failed, it may now be incomplete: ") +
           file.errorString();
}

} // namespace

QString replace_file(const QString& path, const QByteArray& bytes, std::atomic<qint64>* written) {
    QSaveFile file(path);
    // Qt's own fallback exists on Unix only; the one below serves every platform alike.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly)) {
        // The temporary file beside the target could not be created.
        return write_in_place(path, bytes, written).value_or(file.errorString());
    }
    if (!write_counted(file, bytes, written) || !file.commit())
        return file.errorString();
    return {};
}

} // namespace velqor
