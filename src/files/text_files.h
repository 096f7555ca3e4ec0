// Text the program writes into files: UTF-8 with the platform's line ends, and replacing a file.
#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>

namespace velqor {

// `text` as UTF-8 with every line break written as the platform's line end (CR LF on Windows).
QByteArray platform_text(const QString& text);

// Writes `bytes` as the whole content of the file at `path` and returns an empty text, or the
// reason it failed. The bytes go into a new file beside the target that then replaces it, so a
// failed write leaves the earlier file as it was. Only when that new file cannot be created
// (a folder where the user may change an existing file but not add one) is an existing file
// written in place, and only if it opens for writing and its volume has room for `bytes`.
// `written`, if given, counts the bytes written so far (for a progress display on another thread).
QString replace_file(const QString& path, const QByteArray& bytes,
                     std::atomic<qint64>* written = nullptr);

} // namespace velqor
