#include "text_files.h"

#include <QFileInfo>
#include <QSaveFile>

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

QString replace_file(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    // QSaveFile falls back to writing in place only when it may not create its temporary file;
    // allowed for a file that exists, so nothing new is ever written in place.
    file.setDirectWriteFallback(QFileInfo(path).isFile());
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return file.errorString();
    return {};
}

} // namespace velqor
