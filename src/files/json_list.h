// A file of the storage folder that the user may edit by hand: a JSON array of objects. Reading
// it tells where each entry starts, so that a message about an entry can name its line.
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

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
};

// The members of one entry, read as their kind says: a member of another kind sets `wrong` (and
// reads as that kind's empty value); a missing one is `fallback`.
struct JsonMembers {
    const QJsonObject& object;
    QString& wrong;
    QString text(const char* key, const QString& fallback = {}) const;
    bool flag(const char* key, bool fallback) const;
};

// The entries of a file of `Item`s: all of them, or none and the problem of the first one that
// cannot be used. Item gives its file's name (file_name), what an entry looks like (expected),
// from_json(object, wrong), which builds an item and sets `wrong` for a member of the wrong
// kind, and problem(), what else is wrong with the item.
template <class Item> struct LoadedList {
    std::vector<Item> items;
    QString problem; // empty, or the file's name, the line and what is wrong there

    // The items of a file's content.
    static LoadedList parse(const QByteArray& content) {
        return take(JsonList::parse(content, name()));
    }
    // The items of the file at `path`; a missing file has none.
    static LoadedList read(const QString& path) { return take(JsonList::read(path)); }

private:
    static QString name() { return QString::fromLatin1(Item::file_name); }

    static LoadedList take(JsonList list) {
        LoadedList loaded;
        for (qsizetype i = 0; list.ok() && i < list.items.size(); ++i) {
            const QJsonValue value = list.items.at(i);
            QString wrong = value.isObject() ? QString() : QString::fromLatin1(Item::expected);
            const Item item = Item::from_json(value.toObject(), wrong);
            if (wrong.isEmpty())
                wrong = item.problem();
            if (wrong.isEmpty())
                loaded.items.push_back(item);
            else
                list.reject(i, wrong, name());
        }
        if (!list.ok())
            loaded.items.clear();
        loaded.problem = list.problem;
        return loaded;
    }
};

} // namespace velqor
