/*
 * Checks how a caught failure, passed as an exception_ptr, becomes a log level, a log line and a
 * text for the pane. The table covers the end of the stream, system errors, another standard
 * exception and a thrown value that is no exception at all. System error texts differ between
 * platforms, so the expected ones are built with error_text; a Linux-only test pins the literal
 * wording.
 */
#include "core/connection_failure.h"
#include "core/telnet_connection.h"

#include <gtest/gtest.h>

#include <asio.hpp>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using velqor::classify_read_failure;
using velqor::error_text;
using velqor::log::Level;

// What follows "winerror: " for this code on this platform.
std::string winerror_of(const std::error_code& ec) {
#ifdef _WIN32
    // The number is the error code's own value, as the Windows build is expected to log it.
    return std::to_string(ec.value());
#else
    (void)ec;
    // Elsewhere the log line holds this literal word in place of a number.
    return "None";
#endif
}

// Wraps the code in a std::system_error, giving the classifier an exception_ptr without a throw
// and catch.
std::exception_ptr system_failure(asio::error::basic_errors code) {
    return std::make_exception_ptr(std::system_error(make_error_code(code)));
}

TEST(ClassifyReadFailure, GivesLogAndPaneTextForEachFailure) {
    const std::error_code aborted = make_error_code(asio::error::connection_aborted);
    const std::error_code reset = make_error_code(asio::error::connection_reset);
    const std::error_code refused = make_error_code(asio::error::connection_refused);
    struct Case {
        const char* name;
        std::exception_ptr failure;
        Level level;
        std::string log_message;
        std::string pane_text;
    };
    // Only the end of the stream is logged as Info. An aborted connection has its own prefix and
    // no winerror part, while reset and refused share the "OSError" form in the log and differ in
    // the pane.
    const std::vector<Case> cases = {
        {"end of stream", std::make_exception_ptr(velqor::EndOfStream()), Level::Info,
         "Connection closed by remote host", "\n[Connection closed by remote host]\n"},
        {"aborted", system_failure(asio::error::connection_aborted), Level::Error,
         "ConnectionAbortedError: " + error_text(aborted), "\n[Connection closed]\n"},
        {"reset", system_failure(asio::error::connection_reset), Level::Error,
         "OSError: " + error_text(reset) + ", winerror: " + winerror_of(reset),
         "\n[Connection reset by peer]\n"},
        {"refused", system_failure(asio::error::connection_refused), Level::Error,
         "OSError: " + error_text(refused) + ", winerror: " + winerror_of(refused),
         "\n[Connection error: " + error_text(refused) + "]\n"},
        {"runtime error", std::make_exception_ptr(std::runtime_error("bad state")), Level::Error,
         "Unexpected exception: bad state", "\n[Error reading data: bad state]\n"},
        {"not an exception", std::make_exception_ptr(42), Level::Error,
         "Unexpected exception: unknown error", "\n[Error reading data: unknown error]\n"},
    };
    for (const auto& c : cases) {
        // Names the row in any failure below, since all rows share the same checks.
        SCOPED_TRACE(c.name);
        const velqor::FailureReport report = classify_read_failure(c.failure);
        EXPECT_EQ(report.level, c.level);
        EXPECT_EQ(report.log_message, c.log_message);
        EXPECT_EQ(report.pane_text(), c.pane_text);
    }
}

#ifdef __linux__
// The table takes its expected text from error_text, so it can't notice a change there; this
// literal does.
TEST(ClassifyReadFailure, UsesThePlatformTextOnLinux) {
    const auto report = classify_read_failure(system_failure(asio::error::connection_reset));
    EXPECT_EQ(report.log_message, "OSError: Connection reset by peer, winerror: None");
    // The optional number must be empty here, which is what the "None" in the log line stands for.
    EXPECT_FALSE(velqor::windows_error_number(make_error_code(asio::error::connection_reset)));
}
#endif

TEST(DescribeFailure, GivesTheTextOfAnyException) {
    const std::error_code refused = make_error_code(asio::error::connection_refused);
    EXPECT_EQ(velqor::describe(std::make_exception_ptr(std::system_error(refused))),
              error_text(refused));
    EXPECT_EQ(velqor::describe(std::make_exception_ptr(std::logic_error("broken"))), "broken");
    // An int has no message to read, so the fixed fallback text is expected.
    EXPECT_EQ(velqor::describe(std::make_exception_ptr(7)), "unknown error");
}

} // namespace
