// The lines typed into the command line, oldest first, and walking through them as a shell does:
// Up recalls older lines, Down newer ones and, past the newest, the draft that was being typed.
// Kept across runs in a text file (UTF-8, one line each).
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace velqor {

class CommandHistory {
public:
    static constexpr int max_lines = 1000;
    // Of a larger file only the end is read: 1000 long lines are far below it.
    static constexpr qint64 max_file_size = 4 * 1024 * 1024;

    const QStringList& lines() const { return lines_; }

    // Stores `line` as the newest (not when empty or equal to the newest), drops the oldest
    // beyond max_lines and ends any walk through the history. Returns whether it was stored.
    bool add(const QString& line);

    // The line before the one shown, or nothing when the oldest is shown (or there is none).
    // The first step keeps `shown` as the draft.
    std::optional<QString> older(const QString& shown);
    // The line after the one shown; past the newest the draft. Nothing when no walk is on.
    std::optional<QString> newer();
    // Ends the walk; the next older() starts again from the newest line.
    void end_walk();

    // The file's content: each line and "\n", UTF-8.
    QByteArray encode() const;
    // The lines of a file's content (LF or CR LF, the last max_lines): bytes that are not UTF-8
    // text become U+FFFD, a NUL ends a line like a line break, empty lines are dropped.
    static QStringList decode(const QByteArray& content);

    // Replaces the history with the file's. The file is read only when it is a regular file; of
    // one over max_file_size the newest lines are read. Returns an empty text, or the problem
    // (logged): "<file>: ...". A file that is there but could not be read is never written
    // over. Never throws.
    QString load(const QString& path);
    // Writes the file atomically; returns an empty text or the problem, "<file> not saved: ...",
    // which is logged.
    QString save(const QString& path) const;

private:
    QStringList lines_;
    QString unreadable_; // the problem of a file that is there but could not be read
    int walk_ = -1;      // index of the line shown, or -1 while the draft is shown
    QString draft_;
};

} // namespace velqor
