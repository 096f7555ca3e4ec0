// How each way a connection can end becomes a log record and a line for the output pane.
#pragma once

#include "core/log.h"

#include <exception>
#include <optional>
#include <string>
#include <system_error>

namespace velqor {

struct FailureReport {
    log::Level level;
    std::string log_message;
    std::string pane_text; // the bracketed line, with its line breaks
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
