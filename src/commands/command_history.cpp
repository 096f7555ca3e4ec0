/*
 * Keeps the typed lines and a position in them, walk_, which is an index into lines_ during a walk
 * and -1 otherwise. add() and load() end the walk, so the index never outlives a change to the
 * list. load() also remembers in unreadable_ that a file could not be read, and save() then
 * refuses to replace it.
 */
#include "commands/command_history.h"

#include "core/log.h"
#include "files/text_files.h"

#include <QFileInfo>

#include <utility>

namespace velqor {

bool CommandHistory::add(const QString& line) {
    end_walk();
    if (line.isEmpty() || (!lines_.isEmpty() && lines_.constLast() == line))
        return false;
    lines_.append(line);
    if (lines_.size() > max_lines)
        lines_.remove(0, lines_.size() - max_lines);
    return true;
}

std::optional<QString> CommandHistory::older(const QString& shown) {
    if (walk_ == 0 || lines_.isEmpty())
        return std::nullopt;
    // The first step starts one past the newest line, so the decrement below lands on it: with 3
    // lines walk_ becomes 3, then 2. At 0 the oldest is shown and the check above stops the walk
    // there.
    if (walk_ < 0) {
        draft_ = shown;
        walk_ = static_cast<int>(lines_.size());
    }
    return lines_.at(--walk_);
}

std::optional<QString> CommandHistory::newer() {
    if (walk_ < 0)
        return std::nullopt;
    // With 3 lines and the newest shown, walk_ goes from 2 to 3, which is past the end: the walk
    // is over and the draft is handed back, leaving draft_ empty.
    if (++walk_ < lines_.size())
        return lines_.at(walk_);
    walk_ = -1;
    return std::exchange(draft_, QString());
}

void CommandHistory::end_walk() {
    walk_ = -1;
    draft_.clear();
}

QByteArray CommandHistory::encode() const {
    QByteArray out;
    for (const QString& line : lines_)
        out += line.toUtf8() + '\n';
    return out;
}

QStringList CommandHistory::decode(const QByteArray& content) {
    QString text = QString::fromUtf8(content); // undecodable bytes become U+FFFD
    text.replace(QChar(u'\0'), QChar(u'\n'));
    QStringList kept;
    for (const QStringView line : QStringView(text).tokenize(u'\n')) {
        // Only one CR is taken off, and before the test for emptiness, so a blank line ending in
        // CR LF is dropped too.
        const QStringView bare = line.endsWith(u'\r') ? line.chopped(1) : line;
        if (!bare.isEmpty())
            kept.append(bare.toString());
    }
    if (kept.size() > max_lines)
        kept.remove(0, kept.size() - max_lines);
    return kept;
}

QString CommandHistory::load(const QString& path) {
    lines_.clear();
    unreadable_.clear();
    end_walk();
    const QString name = QFileInfo(path).fileName();
    const UserFileRead read = read_user_file(path, max_file_size, true);
    if (!read.problem.isEmpty()) {
        unreadable_ =
            QStringLiteral("%1 can't be read (%2); it is left as it is").arg(name, read.problem);
        log::warning("Command history not read: " + path.toStdString() + ": " +
                     read.problem.toStdString());
        return unreadable_;
    }
    QByteArray content = read.content;
    if (read.cut) {
        // The first line read is most likely the end of a longer one.
        content.remove(0, content.indexOf('\n') + 1);
        log::warning("Command history: only the end of " + path.toStdString() +
                     " was read, the file is too large");
    }
    lines_ = decode(content);
    return {};
}

QString CommandHistory::save(const QString& path) const {
    // The same text comes back at each call until a later load() succeeds, so a caller comparing
    // problems sees no change.
    if (!unreadable_.isEmpty())
        return unreadable_;
    const QString name = QFileInfo(path).fileName();
    const QString failure = replace_file(path, encode());
    if (failure.isEmpty())
        return {};
    log::warning("Command history not saved: " + path.toStdString() + ": " + failure.toStdString());
    return QStringLiteral("%1 not saved: %2").arg(name, failure);
}

} // namespace velqor
