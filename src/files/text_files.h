// The user's files: reading one only when it is a regular file, writing one whole or not at all,
// and text as the program writes it (UTF-8 with the platform's line ends).
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <atomic>
#include <memory>

class QSaveFile;

namespace velqor {

// `text` as UTF-8 with every line break written as the platform's line end (CR LF on Windows).
QByteArray platform_text(const QString& text);

// Why the file at `path` is not one the program may open as a user's file: empty when nothing
// is there or it is a regular file (or a link to one); otherwise "is a folder, not a file",
// "is a named pipe (FIFO), not a file" and the like. A pipe or a device could block the program
// or never end, and a folder is no file.
QString not_a_regular_file(const QString& path);

// What read_user_file found.
struct UserFileRead {
    bool exists = false; // something is at the path
    QString problem;     // empty, or why it could not be read (without the path)
    QByteArray content;  // at most `limit` bytes of it
    qint64 size = 0;     // the file's size
    bool cut = false;    // it holds more than `limit` bytes
};

// Reads the user's file at `path` when it is a regular file: its first `limit` bytes, or, with
// `keep_end`, its last `limit` bytes. Nothing else in its place is opened (it is a problem), and
// the open itself never waits on a pipe put there in the meantime.
UserFileRead read_user_file(const QString& path, qint64 limit, bool keep_end = false);

// Whether `folder` is private: a folder (not a link) of this user that no one else may enter.
// Always false on Windows, where the rights are not POSIX modes (and a user's %TEMP% and
// %LOCALAPPDATA% are already closed to other users).
bool is_private_folder(const QString& folder);

// Creates `folder` with its parents (an existing folder is fine); a folder created inside a
// private folder is private too. Returns whether the folder is there.
bool make_folder(const QString& folder);

// Opens the file at `path` for appending, never through a symbolic link: a new file is created
// (exclusively, private to the user in a private folder), an existing one is continued only when
// it is a regular file of this user. Returns an empty text or the reason it was not opened.
QString open_for_appending(QFile& file, const QString& path);

// Writes `bytes` as the whole content of the file at `path` and returns an empty text, or the
// reason it failed. The bytes go into a new file beside the target that then replaces it, so a
// failed write (a full disk, too) leaves the earlier file as it was. Only when that new file
// cannot be created (a folder where the user may change an existing file but not add one) is an
// existing file written in place, and only if it opens for writing and its volume has room for
// `bytes`. Anything but a regular file in the target's place is left alone (a failure). A new
// file in a private folder (one only its owner may enter) is private too.
// `written`, if given, counts the bytes written so far (for a progress display on another thread).
QString replace_file(const QString& path, const QByteArray& bytes,
                     std::atomic<qint64>* written = nullptr);

// The content of the user's file at `path`, written in pieces and put in place whole or not at
// all, as replace_file does: the pieces go into a new file beside the target, which replaces it
// only at commit(), once every byte is flushed and checked; a failure, cancel() or destruction
// before commit() removes the new file and leaves the earlier one as it was. Anything but a
// regular file in the target's place is left alone (a failure). Unlike replace_file it never
// writes over an existing file in place: the size of the whole is not known in advance, so
// the room for it can't be checked.
class FileReplacement {
public:
    explicit FileReplacement(const QString& path);
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // Each returns an empty text or the reason it failed; after a failure the new file is gone
    // and the rest do nothing but fail.
    QString open();
    QString write(const QByteArray& bytes);
    QString commit();
    void cancel();

private:
    QString fail(const QString& reason);

    QString path_;
    std::unique_ptr<QSaveFile> file_;
    QString failure_;
};

} // namespace velqor
