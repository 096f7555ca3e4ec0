// The program's log records, captured instead of written to standard error.
#pragma once

#include <QStringList>

#include <string_view>

// Captures every record of velqor::log, from any thread, while it exists (one at a time).
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Forgets the records captured so far.
    void clear();
    // The messages of the captured records of `level` ("INFO", "WARNING", "ERROR"), in order.
    QStringList messages(std::string_view level) const;
};
