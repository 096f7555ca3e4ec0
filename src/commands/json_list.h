// A file of the storage folder that the user may edit by hand: a JSON array of objects. Reading
// it tells where each entry starts, so that a message about an entry can name its line.
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>
#include <vector>

namespace velqor {

struct JsonList {
    QJsonArray items;
    std::vector<int> lines; // the line (from 1) on which each item starts
    QString problem;        // empty, or "<file> line <n>: <what is wrong>"
    bool ok() const { return problem.isEmpty(); }

    // A file larger than this is not read.
    static constexpr qint64 max_file_size = 1024 * 1024;

    // Parses `content` of the file called `file_name` (named in the problem). Nothing is an
    // empty list; anything but an array is a problem.
    static JsonList parse(const QByteArray& content, const QString& file_name);
    // Reads the file at `path`: a missing file is an empty list; an unreadable one a problem.
    static JsonList read(const QString& path);

    // Marks item `index` as wrong: the problem names its line.
    void reject(qsizetype index, const QString& what, const QString& file_name);

    // The items as the file holds them: indented JSON, UTF-8.
    static QByteArray encode(const QJsonArray& items);

    // The entries of the file: all of them, or none and the problem of the first one that
    // cannot be used. `make(object, wrong)` builds an Item, setting `wrong` for a member of the
    // wrong kind; then Item::problem() says what else is wrong with it.
    template <class Item, class Make>
    std::vector<Item> take(Make make, const QString& file_name, const QString& expected) {
        std::vector<Item> taken;
        for (qsizetype i = 0; ok() && i < items.size(); ++i) {
            QString wrong = items.at(i).isObject() ? QString() : expected;
            const Item item = make(items.at(i).toObject(), wrong);
            if (wrong.isEmpty())
                wrong = item.problem();
            if (wrong.isEmpty())
                taken.push_back(item);
            else
                reject(i, wrong, file_name);
        }
        if (!ok())
            taken.clear();
        return taken;
    }
};

} // namespace velqor
