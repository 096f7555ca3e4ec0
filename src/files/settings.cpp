/*
 * Stores the settings as one small JSON object and reads them back strictly. Inside, failures
 * travel as std::runtime_error; read_settings_file() catches them, puts the reason in `problem`
 * and salvages what options it can, while writing and copying let them reach the caller. A strict
 * read goes through the size limit, Qt's parser and then a second pass for what that parser
 * tolerates. Both the strict and the salvaging path take the options through read_options(), so
 * they judge values alike, but only the strict one yields `last_ip`.
 */
#include "files/settings.h"

#include "core/log.h"
#include "files/text_files.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QRegularExpression>

#include <cmath>
#include <stdexcept>
#include <string>

namespace velqor {
namespace {

constexpr qint64 max_settings_size = 1024 * 1024;

// The text is stored as UTF-8, which read_settings_file() turns back into a QString with
// fromStdString().
[[noreturn]] void fail(const QString& reason) {
    throw std::runtime_error(reason.toStdString());
}

[[noreturn]] void fail_at(const QString& reason, qsizetype offset) {
    fail(QStringLiteral("%1 at offset %2").arg(reason).arg(offset));
}

void append_escaped(QByteArray& out, char16_t c) {
    switch (c) {
    case u'"':
        out += "\\\"";
        return;
    case u'\\':
        out += "\\\\";
        return;
    case u'\b':
        out += "\\b";
        return;
    case u'\f':
        out += "\\f";
        return;
    case u'\n':
        out += "\\n";
        return;
    case u'\r':
        out += "\\r";
        return;
    case u'\t':
        out += "\\t";
        return;
    default:
        break;
    }
    if (c < 0x20 || c >= 0x7f)
        out += "\\u" + QByteArray::number(c, 16).rightJustified(4, '0');
    else
        out += static_cast<char>(c);
}

// An index outside the content is simply no digit, so the caller can ask about the neighbours of a
// point at either end.
bool is_digit(const QByteArray& content, qsizetype i) {
    return i >= 0 && i < content.size() && content[i] >= '0' && content[i] <= '9';
}

// Rejects what QJsonDocument lets through although JSON forbids it: raw control characters and
// unknown escapes inside strings, and numbers like ".5" or "1.". Expects an already parsed text.
void check_strict_json(const QByteArray& content) {
    bool in_string = false;
    for (qsizetype i = 0; i < content.size(); ++i) {
        const char c = content[i];
        if (!in_string) {
            // Outside strings a point can only belong to a number: "1.5" has a digit on both
            // sides, while ".5" and "1." lack one.
            if (c == '"')
                in_string = true;
            else if (c == '.' && !(is_digit(content, i - 1) && is_digit(content, i + 1)))
                fail_at(QStringLiteral("malformed number"), i);
        } else if (c == '"') {
            in_string = false;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            fail_at(QStringLiteral("control character in a string"), i);
        } else if (c == '\\') {
            ++i;
            if (i >= content.size() || !QByteArrayView("\"\\/bfnrtu").contains(content[i]))
                fail_at(QStringLiteral("invalid escape sequence"), i);
        }
    }
}

// JSON values that count as "no value": null, false, 0, "", [] and {} (and a missing member).
bool is_empty_value(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return true;
    case QJsonValue::Bool:
        return !value.toBool();
    case QJsonValue::Double:
        return value.toDouble() == 0.0;
    case QJsonValue::String:
        return value.toString().isEmpty();
    case QJsonValue::Array:
        return value.toArray().isEmpty();
    case QJsonValue::Object:
        return value.toObject().isEmpty();
    }
    return false;
}

QByteArray read_limited(const QString& path) {
    const UserFileRead read = read_user_file(path, max_settings_size);
    if (!read.problem.isEmpty())
        fail(
            QStringLiteral("cannot open %1: %2").arg(QDir::toNativeSeparators(path), read.problem));
    // Tested before `cut` because the size allows a message with the exact number of bytes.
    if (read.size > max_settings_size)
        fail(QStringLiteral("settings file too large (%1 bytes)").arg(read.size));
    // A growing file may hold more than its size says.
    if (read.cut)
        fail(QStringLiteral("settings file too large (over %1 bytes)").arg(max_settings_size));
    return read.content;
}

// The options of a settings object, each as the reader takes it.
void read_options(const QJsonObject& object, LoadedSettings& settings) {
    // Anything but true, or no member at all, leaves an option off.
    settings.log_sessions = object.value(QLatin1String("log_sessions")) == QJsonValue(true);
    settings.reconnect = object.value(QLatin1String("reconnect")) == QJsonValue(true);
    settings.time_stamps = object.value(QLatin1String("time_stamps")) == QJsonValue(true);
    // Likewise anything but a whole number of lines in range leaves the history unlimited.
    const double limit = object.value(QLatin1String("history_limit")).toDouble(0);
    // The range is tested before the conversion, since converting a double that doesn't fit an int
    // is undefined. A text reads as 0 and fails the first test; 1.5 fails the last.
    if (limit >= 1 && limit <= max_history_limit && limit == std::floor(limit))
        settings.history_limit = int(limit);
    settings.reopen_sessions = object.value(QLatin1String("reopen_sessions")) == QJsonValue(true);
    settings.quit_without_asking =
        object.value(QLatin1String("quit_without_asking")) == QJsonValue(true);
}

} // namespace

// simplified() trims the name and makes each run of white space one space, so "  My   App "
// becomes "My App" and then "My_App.json".
QString settings_file_name(const QString& app_name) {
    return app_name.simplified().replace(u' ', u'_') + QStringLiteral(".json");
}

// `last_ip` is written even when empty, so each option after it can start with a comma. Options
// that are off are left out, which read_options() takes as off: only `reconnect` set gives
// {"last_ip": "", "reconnect": true}.
QByteArray encode_settings(const LoadedSettings& settings) {
    QByteArray out = "{\"last_ip\": \"";
    for (const QChar c : settings.last_ip)
        append_escaped(out, c.unicode());
    out += '"';
    if (settings.log_sessions)
        out += ", \"log_sessions\": true";
    if (settings.reconnect)
        out += ", \"reconnect\": true";
    if (settings.time_stamps)
        out += ", \"time_stamps\": true";
    if (settings.history_limit > 0)
        out += ", \"history_limit\": " + QByteArray::number(settings.history_limit);
    if (settings.reopen_sessions)
        out += ", \"reopen_sessions\": true";
    if (settings.quit_without_asking)
        out += ", \"quit_without_asking\": true";
    out += '}';
    return out;
}

// Throws when replace_file() reports a failure, so a normal return means that it reported none.
void write_settings_file(const QString& path, const LoadedSettings& settings) {
    const QString failure = replace_file(path, encode_settings(settings));
    if (!failure.isEmpty())
        fail(QStringLiteral("cannot write %1: %2").arg(QDir::toNativeSeparators(path), failure));
}

LoadedSettings parse_settings(const QByteArray& content) {
    if (content.startsWith("\xEF\xBB\xBF"))
        fail(QStringLiteral("the file starts with a byte order mark"));
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(content, &error);
    if (error.error != QJsonParseError::NoError)
        fail_at(error.errorString(), error.offset);
    // Must follow the successful parse: the pass only tracks strings and points and relies on the
    // rest of the syntax being right.
    check_strict_json(content);
    if (!document.isObject())
        fail(QStringLiteral("the settings are not a JSON object"));
    const QJsonObject object = document.object();
    LoadedSettings settings;
    read_options(object, settings);
    const QJsonValue value = object.value(QLatin1String("last_ip"));
    // Empty values of any kind mean that there is no address, and the options are still returned.
    // So a `last_ip` of 0 is accepted as none, while 5 is refused below.
    if (is_empty_value(value))
        return settings;
    if (!value.isString())
        fail(QStringLiteral("last_ip is not text"));
    settings.last_ip = value.toString();
    return settings;
}

// Never fills in `last_ip`. Content that parses as an object, refused only for a strict rule or
// its `last_ip`, still gives its options the normal way; only other content is searched as text.
LoadedSettings salvage_settings(const QByteArray& content) {
    LoadedSettings settings;
    const QJsonDocument document = QJsonDocument::fromJson(content);
    if (document.isObject()) {
        read_options(document.object(), settings);
        return settings;
    }
    // Not JSON (a stray comma, a cut file): each option by its member in the text.
    static const QRegularExpression member(QStringLiteral(
        R"re("(log_sessions|reconnect|time_stamps|history_limit|reopen_sessions|quit_without_asking)"\s*:\s*)re"
        R"re((true\b|[0-9]+(?![0-9.eE])))re"));
    // The pattern takes whole numbers only. In "12.5" the digits "12" are followed by a point, and
    // falling back to "1" fails because a digit follows, so no shortened number is taken for the
    // limit.
    QJsonObject found;
    const QString text = QString::fromUtf8(content);
    for (const QRegularExpressionMatch& match : member.globalMatch(text)) {
        const QString value = match.captured(2);
        // insert() replaces an earlier value, so the last mention of an option counts. A number
        // given for an on/off option is stored too, but read_options() leaves that option off.
        found.insert(match.captured(1), value == QLatin1String("true")
                                            ? QJsonValue(true)
                                            : QJsonValue(value.toDouble()));
    }
    read_options(found, settings);
    return settings;
}

SettingsFile read_settings_file(const QString& path) {
    SettingsFile file;
    file.exists = QFileInfo::exists(path);
    if (!file.exists)
        return file;
    // Declared outside the try block so that the handler can salvage from it. If reading itself
    // failed it is still empty, and salvaging finds no options.
    QByteArray content;
    try {
        content = read_limited(path);
        file.settings = parse_settings(content);
    } catch (const std::exception& e) {
        file.problem = QString::fromStdString(e.what());
        log::warning(std::string("Failed to load settings: ") + e.what());
        file.settings = salvage_settings(content);
        // An empty file holds nothing worth copying, so it doesn't ask for a copy.
        file.keep_copy = not_a_regular_file(path).isEmpty() && QFileInfo(path).size() > 0;
    }
    return file;
}

// Leaves the file at `path` in place and returns the copy's name in the platform's spelling, or
// throws if no full copy could be made.
QString keep_settings_copy(const QString& path) {
    QString copy = path + QStringLiteral(".unreadable");
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // Tries ".unreadable", then the name with the time stamp, then the same with "-2", "-3" and so
    // on. exists() follows links and is false for one whose target is gone, hence the separate
    // test that treats such a name as taken.
    for (int n = 1; QFileInfo::exists(copy) || QFileInfo(copy).isSymLink(); ++n) {
        copy = path + QStringLiteral(".unreadable-") + stamp;
        if (n > 1)
            copy += QStringLiteral("-%1").arg(n);
    }
    // Copied whole, also when it is too large to be read as settings. QFile::copy() does not
    // replace a file, and whether its write-out reached the disk is seen in the copy's size.
    if (!QFile::copy(path, copy) || QFileInfo(copy).size() != QFileInfo(path).size()) {
        QFile::remove(copy);
        fail(QStringLiteral("cannot copy %1 to %2")
                 .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(copy)));
    }
    return QDir::toNativeSeparators(copy);
}

} // namespace velqor
