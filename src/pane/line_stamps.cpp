#include "pane/line_stamps.h"

#include <QDateTime>

#include <climits>

namespace velqor {

QString line_stamp(qint64 msecs_since_epoch) {
    // Working out the local time is slow, and a flood stamps thousands of lines a second: the
    // hours and minutes are worked out once a minute, the rest by arithmetic. (Local time
    // moves against UTC in whole minutes; where it does not, every stamp is worked out.)
    thread_local qint64 cached_minute = LLONG_MIN;
    thread_local QString cached_prefix; // "HH:mm:"
    constexpr qint64 minute_ms = 60'000;
    qint64 minute = msecs_since_epoch / minute_ms;
    if (msecs_since_epoch % minute_ms < 0)
        --minute;
    if (minute != cached_minute) {
        const QDateTime start = QDateTime::fromMSecsSinceEpoch(minute * minute_ms);
        if (start.time().second() != 0 || start.time().msec() != 0)
            return QDateTime::fromMSecsSinceEpoch(msecs_since_epoch)
                .toString(QStringLiteral("HH:mm:ss.zzz "));
        cached_prefix = start.toString(QStringLiteral("HH:mm:"));
        cached_minute = minute;
    }
    const int in_minute = int(msecs_since_epoch - minute * minute_ms);
    const int seconds = in_minute / 1000;
    const int millis = in_minute % 1000;
    QString stamp = cached_prefix;
    stamp.reserve(13);
    stamp += QChar(u'0' + seconds / 10);
    stamp += QChar(u'0' + seconds % 10);
    stamp += u'.';
    stamp += QChar(u'0' + millis / 100);
    stamp += QChar(u'0' + millis / 10 % 10);
    stamp += QChar(u'0' + millis % 10);
    stamp += u' ';
    return stamp;
}

} // namespace velqor
