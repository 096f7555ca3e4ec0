#include "files/text_files.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStorageInfo>

#include <algorithm>
#include <optional>

#ifndef Q_OS_WIN
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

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

#ifndef Q_OS_WIN
QString system_reason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// What is at a path whose status is `st`, when it is not a regular file.
QString kind_problem(const struct stat& st) {
    if (S_ISREG(st.st_mode))
        return {};
    if (S_ISDIR(st.st_mode))
        return QStringLiteral("file to open is a directory");
    if (S_ISFIFO(st.st_mode))
        return QStringLiteral("file to open is a named pipe (FIFO), not a file");
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return QStringLiteral("file to open is a device, not a file");
    if (S_ISSOCK(st.st_mode))
        return QStringLiteral("file to open is a socket, not a file");
    return QStringLiteral("file to open is not a regular file");
}

constexpr int private_mode = 0600;
constexpr int usual_mode = 0666; // less the user's umask
#endif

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
// created beside it. Declined (nothing returned, the file untouched) unless the file is a
// regular file, not reached through a link, that opens for writing and whose volume has room
// for the whole new content; otherwise returns an empty text or the reason the write failed.
std::optional<QString> write_in_place(const QString& path, const QByteArray& bytes,
                                      std::atomic<qint64>* written) {
    const QFileInfo info(path);
    if (!info.isFile() || info.isSymLink())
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

QString not_a_regular_file(const QString& path) {
#ifdef Q_OS_WIN
    // Windows has no named pipes or devices among a folder's files.
    const QFileInfo info(path);
    if (!info.exists() || info.isFile())
        return {};
    return info.isDir() ? QStringLiteral("file to open is a directory")
                        : QStringLiteral("file to open is not a regular file");
#else
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return kind_problem(st);
#endif
}

UserFileRead read_user_file(const QString& path, qint64 limit, bool keep_end) {
    UserFileRead read;
    // A dangling link counts as nothing there, as it did for QFileInfo::exists.
    read.exists = QFileInfo::exists(path);
    if (!read.exists)
        return read;
    read.problem = not_a_regular_file(path);
    if (!read.problem.isEmpty())
        return read;
    QFile file(path);
#ifdef Q_OS_WIN
    if (!file.open(QIODevice::ReadOnly)) {
        read.problem = file.errorString();
        return read;
    }
#else
    // Something put in the file's place since the look above must not block the open, and is
    // refused all the same.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        read.problem = system_reason(errno);
        return read;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        read.problem = kind_problem(st);
        if (read.problem.isEmpty())
            read.problem = system_reason(errno);
        ::close(fd);
        return read;
    }
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        read.problem = file.errorString();
        return read;
    }
#endif
    read.size = file.size();
    if (keep_end && read.size > limit) {
        read.cut = true;
        if (!file.seek(read.size - limit)) {
            read.problem = file.errorString();
            return read;
        }
    }
    // A growing file may hold more than its size said.
    read.content = file.read(limit + 1);
    if (read.content.size() > limit) {
        read.cut = true;
        read.content.truncate(limit);
    }
    if (file.error() != QFileDevice::NoError)
        read.problem = file.errorString();
    return read;
}

bool is_private_folder(const QString& folder) {
#ifdef Q_OS_WIN
    Q_UNUSED(folder);
    return false;
#else
    struct stat st {};
    return ::lstat(QFile::encodeName(folder).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
#endif
}

bool make_folder(const QString& folder) {
    const QFileInfo info(folder);
    if (info.isDir())
        return true;
    if (!QDir().mkpath(folder))
        return false;
    if (is_private_folder(info.absolutePath()))
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return true;
}

QString open_for_appending(QFile& file, const QString& path) {
#ifdef Q_OS_WIN
    file.setFileName(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered |
                  QIODevice::NewOnly))
        return {};
    const QFileInfo info(path);
    if (info.isSymLink())
        return QStringLiteral("the file is a link, which is not followed");
    if (const QString problem = not_a_regular_file(path); !problem.isEmpty())
        return problem;
    if (file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered |
                  QIODevice::ExistingOnly))
        return {};
    return file.errorString();
#else
    const QByteArray name = QFile::encodeName(path);
    const mode_t mode =
        is_private_folder(QFileInfo(path).absolutePath()) ? private_mode : usual_mode;
    int fd = ::open(name.constData(),
                    O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0 && errno == EEXIST) {
        // Continued only when it is this user's own regular file, looked at without following a
        // link, and still the same file once open.
        struct stat before {};
        if (::lstat(name.constData(), &before) != 0)
            return system_reason(errno);
        if (S_ISLNK(before.st_mode))
            return QStringLiteral("the file is a symbolic link, which is not followed");
        if (const QString problem = kind_problem(before); !problem.isEmpty())
            return problem;
        if (before.st_uid != ::geteuid())
            return QStringLiteral("the file belongs to another user");
        fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat after {};
        if (fd >= 0 && (::fstat(fd, &after) != 0 || after.st_dev != before.st_dev ||
                        after.st_ino != before.st_ino)) {
            ::close(fd);
            return QStringLiteral("the file was replaced while it was opened");
        }
    }
    if (fd < 0)
        return system_reason(errno);
    if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered,
                   QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return file.errorString();
    }
    return {};
#endif
}

QString replace_file(const QString& path, const QByteArray& bytes, std::atomic<qint64>* written) {
    if (const QString problem = not_a_regular_file(path); !problem.isEmpty())
        return problem;
    const bool is_new = !QFileInfo::exists(path);
    QSaveFile file(path);
    // Qt's own fallback exists on Unix only; the one below serves every platform alike.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly)) {
        // The temporary file beside the target could not be created.
        return write_in_place(path, bytes, written).value_or(file.errorString());
    }
    if (is_new && is_private_folder(QFileInfo(path).absolutePath()))
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    // commit() does not see a failure of the write-out of its buffer (Qt 6.4: a full disk with
    // up to 16 KB to write), and would put the cut file in place: the buffer is written out
    // and checked first. A failure discards the new file; the earlier one stays.
    if (!write_counted(file, bytes, written) || !file.flush() ||
        file.error() != QFileDevice::NoError) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return reason;
    }
    if (!file.commit())
        return file.errorString();
    return {};
}

FileReplacement::FileReplacement(const QString& path) : path_(path) {}

FileReplacement::~FileReplacement() {
    cancel();
}

QString FileReplacement::fail(const QString& reason) {
    cancel();
    failure_ = reason.isEmpty() ? QStringLiteral("the file could not be written") : reason;
    return failure_;
}

QString FileReplacement::open() {
    if (file_ || !failure_.isEmpty())
        return failure_;
    if (const QString problem = not_a_regular_file(path_); !problem.isEmpty())
        return fail(problem);
    const bool is_new = !QFileInfo::exists(path_);
    file_ = std::make_unique<QSaveFile>(path_);
    file_->setDirectWriteFallback(false);
    if (!file_->open(QIODevice::WriteOnly))
        return fail(file_->errorString());
    if (is_new && is_private_folder(QFileInfo(path_).absolutePath()))
        file_->setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    return {};
}

QString FileReplacement::write(const QByteArray& bytes) {
    if (!file_)
        return failure_.isEmpty() ? fail(QStringLiteral("the file is not open")) : failure_;
    if (!write_counted(*file_, bytes, nullptr) || file_->error() != QFileDevice::NoError)
        return fail(file_->errorString());
    return {};
}

QString FileReplacement::commit() {
    if (!file_)
        return failure_.isEmpty() ? fail(QStringLiteral("the file is not open")) : failure_;
    // As in replace_file: commit() would not see a failure to write out its buffer.
    if (!file_->flush() || file_->error() != QFileDevice::NoError)
        return fail(file_->errorString());
    if (!file_->commit())
        return fail(file_->errorString());
    file_.reset();
    return {};
}

void FileReplacement::cancel() {
    if (!file_)
        return;
    file_->cancelWriting();
    file_.reset(); // a QSaveFile destroyed uncommitted removes its new file
}

} // namespace velqor
