// How each way a connection can end becomes a log record and a line for the output pane.
#pragma once

#include "core/log.h"

#include <exception>
#include <optional>
#include <string>
#include <system_error>

namespace velqor {

// How a connection that was up ended, when not by a stop request.
enum class ConnectionEnd {
    closed_by_device, // the device closed it
    closed,           // the connection was aborted on this side
    reset,            // the device reset it
    failed,           // another socket error
    read_failed,      // something else went wrong while reading
};

// What the pane says about such an end, without the brackets of its line:
// "Connection closed by remote host", "Connection error: {detail}" …
std::string end_reason(ConnectionEnd end, const std::string& detail);

struct FailureReport {
    log::Level level;
    std::string log_message;
    ConnectionEnd end;
    std::string detail; // the error's text, for failed and read_failed

    std::string reason() const { return end_reason(end, detail); }
    // The pane's line: the reason in brackets, with a line break before and after.
    std::string pane_text() const { return "\n[" + reason() + "]\n"; }
};

// Word written after "winerror: " when an error carries no Windows socket error number.
inline constexpr const char* no_winerror_marker = "None";

// Classifies the failure of a poll pass. Call from inside a catch block with the caught
// exception (std::current_exception()).
FailureReport classify_read_failure(std::exception_ptr failure);

// The Windows socket error number an error carries, if any (on Windows every socket error
// carries one; elsewhere none do).
std::optional<int> windows_error_number(const std::error_code& ec);

// The error's text as the platform gives it; on Windows followed by its number,
// "(Windows error 10061)", or only "Windows error 10061" when the system has no text for it.
std::string error_text(const std::error_code& ec);

// Text of any exception, for "Connection error: {e}" and the like.
std::string describe(std::exception_ptr failure);

} // namespace velqor
