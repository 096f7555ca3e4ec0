/*
 * Turns the window's state into one line of JSON and back, and reads or replaces the file that
 * holds it. Encoding joins the text by hand and leaves only the session list to Qt's JSON writer.
 * Parsing is all or nothing: the helpers throw at the first bad member, so a caller gets a
 * complete state or none. Reading the file catches those throws and reports them as text beside a
 * default state.
 */
#include "files/window_state.h"

#include "files/text_files.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace velqor {
namespace {

constexpr qint64 max_file_size = 64 * 1024;

// Never returns, so the checks below can call it and carry on as if the value were good.
[[noreturn]] void fail(const QString& reason) {
    throw std::runtime_error(reason.toStdString());
}

// The member `key` as a whole number from `low` to `high`; `fallback` when it is missing.
int whole_number(const QJsonObject& object, const char* key, int low, int high, int fallback) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined())
        return fallback;
    // A JSON null or a string counts as present, so it is refused and does not get the fallback.
    // 2.0 passes, 2.5 differs from its floor and fails. The range is checked before the cast
    // because converting a double that does not fit an int is undefined.
    const double number = value.toDouble(std::nan(""));
    if (!value.isDouble() || number != std::floor(number) || number < low || number > high)
        fail(QStringLiteral("%1 is not a whole number from %2 to %3")
                 .arg(QLatin1String(key))
                 .arg(low)
                 .arg(high));
    return int(number);
}

bool flag(const QJsonObject& object, const char* key, bool fallback) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined())
        return fallback;
    if (!value.isBool())
        fail(QStringLiteral("%1 is not true or false").arg(QLatin1String(key)));
    return value.toBool();
}

QByteArray yes_no(bool on) {
    return on ? "true" : "false";
}

// The text starts with its own comma, so it can follow the last fixed member directly, and an
// empty result still leaves valid JSON. Qt's writer escapes quotes and backslashes in the
// addresses.
QByteArray sessions(const WindowState& state) {
    if (state.sessions.empty())
        return {};
    QJsonArray list;
    for (const OpenSession& session : state.sessions)
        list.append(QJsonObject{{QStringLiteral("address"), session.address},
                                {QStringLiteral("connected"), session.connected}});
    return ", \"sessions\": " + QJsonDocument(list).toJson(QJsonDocument::Compact) +
           ", \"current_session\": " + QByteArray::number(state.current_session);
}

std::vector<OpenSession> read_sessions(const QJsonObject& object) {
    std::vector<OpenSession> sessions;
    const QJsonValue value = object.value(QLatin1String("sessions"));
    if (value.isUndefined())
        return sessions;
    if (!value.isArray() || value.toArray().size() > WindowState::max_sessions)
        fail(QStringLiteral("sessions is not a list of at most %1 sessions")
                 .arg(WindowState::max_sessions));
    for (const QJsonValue& item : value.toArray()) {
        // toObject() gives an empty object for an item of another kind, so this lookup is harmless
        // before the check below.
        const QJsonValue address = item.toObject().value(QLatin1String("address"));
        if (!item.isObject() || !address.isString() ||
            address.toString().size() > WindowState::max_address)
            fail(QStringLiteral("a session has no address of at most %1 characters")
                     .arg(WindowState::max_address));
        sessions.push_back({address.toString(), flag(item.toObject(), "connected", false)});
    }
    return sessions;
}

} // namespace

QByteArray encode_window_state(const WindowState& state) {
    return "{\"width\": " + QByteArray::number(state.width) +
           ", \"height\": " + QByteArray::number(state.height) +
           ", \"maximized\": " + yes_no(state.maximized) +
           ", \"zoom\": " + QByteArray::number(state.zoom) +
           ", \"follow_output\": " + yes_no(state.follow_output) + sessions(state) + "}";
}

WindowState parse_window_state(const QByteArray& content) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(content, &error);
    if (error.error != QJsonParseError::NoError)
        fail(QStringLiteral("%1 at offset %2").arg(error.errorString()).arg(error.offset));
    if (!document.isObject())
        fail(QStringLiteral("not a JSON object"));
    const QJsonObject object = document.object();
    WindowState state;
    // A size of 0 stands for none (the window's own); a size given is a real one.
    state.width = whole_number(object, "width", 0, WindowState::max_side, 0);
    state.height = whole_number(object, "height", 0, WindowState::max_side, 0);
    // The range above starts at 0 and so lets 1 to 99 through; they are refused here. Width and
    // height are judged separately, so one may be 0 while the other is set.
    if ((state.width != 0 && state.width < WindowState::min_side) ||
        (state.height != 0 && state.height < WindowState::min_side))
        fail(QStringLiteral("the size is under %1 pixels").arg(WindowState::min_side));
    state.maximized = flag(object, "maximized", false);
    state.zoom = whole_number(object, "zoom", -WindowState::max_zoom, WindowState::max_zoom, 0);
    state.follow_output = flag(object, "follow_output", true);
    state.sessions = read_sessions(object);
    // Needs the sessions read first: three allow an index of 0 to 2, none allows only 0. The size
    // becomes an int before the subtraction, as an unsigned 0 - 1 would wrap.
    const int last = std::max(0, int(state.sessions.size()) - 1);
    state.current_session = whole_number(object, "current_session", 0, last, 0);
    return state;
}

WindowStateFile read_window_state_file(const QString& path) {
    WindowStateFile file;
    const UserFileRead read = read_user_file(path, max_file_size);
    file.exists = read.exists;
    if (!read.exists)
        return file;
    try {
        if (!read.problem.isEmpty())
            fail(read.problem);
        if (read.cut || read.size > max_file_size)
            fail(QStringLiteral("too large (over %1 bytes)").arg(max_file_size));
        // Assigned only once parsing has succeeded, so a throw leaves the defaults.
        file.state = parse_window_state(read.content);
    } catch (const std::exception& e) {
        file.problem = QString::fromStdString(e.what());
        // The size stays 0 when the file was refused or could not be opened, so no copy is asked
        // for then, nor for an empty file, though that is still a problem.
        file.keep_copy = not_a_regular_file(path).isEmpty() && read.size > 0;
    }
    return file;
}

QString write_window_state_file(const QString& path, const WindowState& state) {
    return replace_file(path, encode_window_state(state));
}

} // namespace velqor
