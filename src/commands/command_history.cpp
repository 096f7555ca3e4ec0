#include "commands/command_history.h"

#include "core/log.h"
#include "files/text_files.h"

#include <QFile>
#include <QStringDecoder>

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
    if (walk_ < 0) {
        draft_ = shown;
        walk_ = static_cast<int>(lines_.size());
    }
    return lines_.at(--walk_);
}

std::optional<QString> CommandHistory::newer() {
    if (walk_ < 0)
        return std::nullopt;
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

std::optional<QStringList> CommandHistory::decode(const QByteArray& content) {
    if (content.contains('\0'))
        return std::nullopt;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(content);
    if (utf8.hasError())
        return std::nullopt;
    QStringList kept;
    for (QString line : text.split(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (!line.isEmpty())
            kept.append(line);
    }
    if (kept.size() > max_lines)
        kept.remove(0, kept.size() - max_lines);
    return kept;
}

void CommandHistory::load(const QString& path) {
    lines_.clear();
    end_walk();
    QFile file(path);
    if (!file.exists())
        return;
    const std::string name = path.toStdString();
    if (file.size() > max_file_size) {
        log::warning("Command history not read, the file is too large: " + name);
        return;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        log::warning("Command history not read: " + name + ": " + file.errorString().toStdString());
        return;
    }
    std::optional<QStringList> lines = decode(file.read(max_file_size));
    if (!lines) {
        log::warning("Command history not read, the file is not UTF-8 text: " + name);
        return;
    }
    lines_ = std::move(*lines);
}

QString CommandHistory::save(const QString& path) const {
    const QString failure = replace_file(path, encode());
    if (!failure.isEmpty())
        log::warning("Command history not saved: " + path.toStdString() + ": " +
                     failure.toStdString());
    return failure;
}

} // namespace velqor
