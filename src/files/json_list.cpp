/*
 * Turns the bytes of a hand-edited JSON file into values plus the line each one starts on, and
 * writes such values back as text. Reading a path hands the content on to the parser, and a
 * failure in either step becomes text in `problem`, which makes ok() false. A caller that walks
 * the items can still reject one, which empties the list and so ends a loop that tests ok().
 * Members of an entry are read through JsonMembers, which reports a wrong kind in the caller's own
 * `wrong` text.
 */
#include "files/json_list.h"

#include "files/text_files.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>

namespace velqor {

namespace {

QString at_line(const QString& file_name, int line, const QString& what) {
    return QStringLiteral("%1 line %2: %3").arg(file_name).arg(line).arg(what);
}

int line_of(const QByteArray& content, qsizetype offset) {
    return static_cast<int>(content.left(offset).count('\n')) + 1;
}

// The line on which each value of the top-level array starts, for valid JSON.
std::vector<int> item_lines(const QByteArray& content) {
    // One pass without building values: for "[\n{\"a\": [1, 2]},\n{}\n]" it gives 2 and 3. The
    // comma between 1 and 2 is met at depth 3 and announces no item; the one after the first
    // object is met at depth 1 and does.
    std::vector<int> lines;
    int line = 1;
    int depth = 0;
    bool in_string = false;
    bool escaped = false;
    bool expect_item = false;
    for (const char c : content) {
        // Counted before the string check, because parse() lets a raw line break inside a text
        // pass and later lines must still be numbered right.
        if (c == '\n')
            ++line;
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
            continue;
        }
        const bool blank = c == ' ' || c == '\t' || c == '\r' || c == '\n';
        // This has to come before the switch: an item that opens with a bracket must be seen while
        // depth is still 1. A "]" here means an empty list, not an item.
        if (depth == 1 && expect_item && !blank && c != ']') {
            lines.push_back(line);
            expect_item = false;
        }
        switch (c) {
        case '"':
            in_string = true;
            break;
        case '[':
        case '{':
            if (++depth == 1)
                expect_item = true;
            break;
        case ']':
        case '}':
            --depth;
            break;
        case ',':
            expect_item = depth == 1;
            break;
        default:
            break;
        }
    }
    return lines;
}

} // namespace

JsonList JsonList::parse(const QByteArray& content, const QString& file_name) {
    JsonList list;
    if (content.trimmed().isEmpty())
        return list;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(content, &error);
    if (error.error != QJsonParseError::NoError) {
        list.problem = at_line(file_name, line_of(content, error.offset), error.errorString());
        return list;
    }
    // Qt's reader takes a raw control character inside a text as it is; JSON allows none
    // anywhere but tab, CR and LF between values (a NUL in a label or a command is refused).
    const auto control = std::find_if(content.cbegin(), content.cend(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r';
    });
    if (control != content.cend()) {
        const auto offset = control - content.cbegin();
        list.problem =
            at_line(file_name, line_of(content, offset),
                    QStringLiteral("a control character (0x%1) not written as an escape")
                        .arg(int(static_cast<unsigned char>(*control)), 2, 16, QLatin1Char('0')));
        return list;
    }
    if (!document.isArray()) {
        list.problem = at_line(file_name, 1, QStringLiteral("expected a list [ ... ]"));
        return list;
    }
    list.items = document.array();
    list.lines = item_lines(content);
    // Keeps one line per item, so that reject() can use an item's index on `lines`, where at()
    // throws when out of range.
    list.lines.resize(list.items.size(), 1);
    return list;
}

JsonList JsonList::read(const QString& path) {
    const QString file_name = QFileInfo(path).fileName();
    const UserFileRead read = read_user_file(path, max_file_size);
    if (!read.exists)
        return {};
    JsonList list;
    if (!read.problem.isEmpty())
        list.problem = file_name + QStringLiteral(": ") + read.problem;
    else if (read.cut)
        list.problem = file_name + QStringLiteral(": the file is too large");
    else
        return parse(read.content, file_name);
    return list;
}

void JsonList::reject(qsizetype index, const QString& what, const QString& file_name) {
    // The line must be looked up before `lines` is cleared, and `index` must be that of an
    // existing item.
    problem = at_line(file_name, lines.at(index), what);
    items = {};
    lines.clear();
}

QByteArray JsonList::encode(const QJsonArray& items) {
    return QJsonDocument(items).toJson(QJsonDocument::Indented);
}

QString JsonMembers::text(const char* key, const QString& fallback) const {
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined())
        return fallback;
    // A null member is not a missing one, so it is reported here as well. With several wrong
    // members the last one read is the one named, as each overwrites `wrong`.
    if (!value.isString())
        wrong = QStringLiteral("\"%1\" is a text in quotes").arg(QLatin1String(key));
    return value.toString();
}

bool JsonMembers::flag(const char* key, bool fallback) const {
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined())
        return fallback;
    if (!value.isBool())
        wrong = QStringLiteral("\"%1\" is true or false").arg(QLatin1String(key));
    return value.toBool();
}

} // namespace velqor
