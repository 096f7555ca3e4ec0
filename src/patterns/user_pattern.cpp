#include "patterns/user_pattern.h"

#include "core/log.h"

#include <algorithm>

namespace velqor {
namespace {

struct StartOptions {
    qsizetype end = 0;    // where the pattern's own start options end
    long long limit = -1; // the last (*LIMIT_MATCH=n) among them, or -1
};

StartOptions start_options_of(const QString& pattern) {
    // The options a pattern may begin with.
    static const QRegularExpression option(QStringLiteral(
        "\\(\\*(?:UTF|UCP|NOTEMPTY|NOTEMPTY_ATSTART|NO_AUTO_POSSESS|NO_DOTSTAR_ANCHOR|NO_JIT|"
        "NO_START_OPT|CR|LF|CRLF|ANYCRLF|ANY|NUL|BSR_ANYCRLF|BSR_UNICODE|"
        "LIMIT_(?:DEPTH|HEAP|RECURSION)=\\d+|LIMIT_MATCH=(\\d+))\\)"));
    StartOptions found;
    for (;;) {
        const QRegularExpressionMatch match =
            option.match(pattern, found.end, QRegularExpression::NormalMatch,
                         QRegularExpression::AnchorAtOffsetMatchOption);
        if (!match.hasMatch())
            return found;
        if (match.hasCaptured(1)) {
            bool number = false;
            const long long limit = match.captured(1).toLongLong(&number);
            if (!number) // too long a number: PCRE2 says what is wrong with it
                return found;
            found.limit = limit;
        }
        found.end = match.capturedEnd();
    }
}

} // namespace

// PCRE2 takes the last (*LIMIT_MATCH=n) of a pattern's start options (and never more than the
// caller's limit), so the limit goes after the user's own start options, as the lower of the
// two.
UserPattern::UserPattern(const QString& pattern, QRegularExpression::PatternOptions options)
    : pattern_(pattern) {
    if (pattern.isEmpty())
        return;
    const StartOptions own = start_options_of(pattern);
    const long long limit =
        own.limit >= 0 ? std::min<long long>(own.limit, step_limit) : step_limit;
    const QString inserted = QStringLiteral("(*LIMIT_MATCH=%1)").arg(limit);
    inserted_at_ = own.end;
    inserted_ = inserted.size();
    QString compiled = pattern;
    compiled.insert(inserted_at_, inserted);
    expression_.setPattern(compiled);
    expression_.setPatternOptions(options);
    if (expression_.isValid())
        expression_.optimize();
}

qsizetype UserPattern::patternErrorOffset() const {
    const qsizetype at = expression_.patternErrorOffset();
    if (at < 0 || at < inserted_at_)
        return at;
    return std::max(inserted_at_, at - inserted_);
}

bool UserPattern::matches(QStringView text) const {
    if (!isValid())
        return false;
    const QRegularExpressionMatch match = expression_.match(text);
    if (!match.isValid()) // gave up; a plain miss is a valid match object
        stopped();
    return match.hasMatch();
}

bool UserPattern::stops_on(QStringView text) const {
    if (!isValid())
        return false;
    auto it = expression_.globalMatch(text);
    while (it.hasNext())
        it.next();
    return !it.isValid();
}

QString UserPattern::stopped_message(const QString& pattern) {
    return QStringLiteral("Pattern stopped on a line: too much backtracking \u2014 ") + pattern;
}

void UserPattern::stopped() const {
    if (!named_->exchange(true))
        log::warning(stopped_message(pattern_).toStdString());
}

} // namespace velqor
