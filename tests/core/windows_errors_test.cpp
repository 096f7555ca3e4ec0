// Windows socket error numbers in the failure reports. The expected numbers are the ones Winsock
// documents, so these tests check that asio's error enums, the numbers the system hands over
// and the rows of the failure table agree. Elsewhere the same reports carry no number.
#include "core/connection_failure.h"
#include "core/utf8_stream.h"
#include "test_platform.h"

#include <gtest/gtest.h>

#include <asio.hpp>

#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace {

using test_platform::on_windows;
using test_platform::winerror_word;
using velqor::error_text;
using velqor::windows_error_number;

struct SocketErrorCase {
    const char* name;
    asio::error::basic_errors error;
    int winsock_number;
    // Expected texts; "{e}" stands for the error's text, "{n}" for the winerror word.
    std::string log_message;
    std::string pane_text;
};

const std::vector<SocketErrorCase>& socket_error_cases() {
    static const std::vector<SocketErrorCase> cases = {
        {"aborted", asio::error::connection_aborted, 10053, "ConnectionAbortedError: {e}",
         "\n[Connection closed]\n"},
        {"reset", asio::error::connection_reset, 10054, "OSError: {e}, winerror: {n}",
         "\n[Connection reset by peer]\n"},
        {"refused", asio::error::connection_refused, 10061, "OSError: {e}, winerror: {n}",
         "\n[Connection error: {e}]\n"},
        {"timed out", asio::error::timed_out, 10060, "OSError: {e}, winerror: {n}",
         "\n[Connection error: {e}]\n"},
        {"network unreachable", asio::error::network_unreachable, 10051,
         "OSError: {e}, winerror: {n}", "\n[Connection error: {e}]\n"},
        {"host unreachable", asio::error::host_unreachable, 10065, "OSError: {e}, winerror: {n}",
         "\n[Connection error: {e}]\n"},
    };
    return cases;
}

// The error as the system hands it over: on Windows, a bare Winsock number in asio's system
// category.
std::error_code as_reported(const SocketErrorCase& c) {
#ifdef _WIN32
    return {c.winsock_number, asio::system_category()};
#else
    return make_error_code(c.error);
#endif
}

std::string expand(std::string pattern, const std::string& text, const std::string& word) {
    for (const auto& [key, value] : {std::pair{"{e}", text}, std::pair{"{n}", word}}) {
        for (auto at = pattern.find(key); at != std::string::npos;
             at = pattern.find(key, at + value.size()))
            pattern.replace(at, 3, value);
    }
    return pattern;
}

TEST(WindowsErrorNumber, IsTheWinsockNumberOfEachSocketError) {
    for (const auto& c : socket_error_cases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(windows_error_number(make_error_code(c.error)), on_windows(c.winsock_number));
    }
}

TEST(WindowsErrorNumber, IsAbsentForErrorsOutsideTheSystemCategory) {
    const std::vector<std::error_code> codes = {
        make_error_code(asio::error::eof),
        make_error_code(asio::error::not_found),
        std::make_error_code(std::errc::connection_reset),
    };
    for (const auto& ec : codes) {
        SCOPED_TRACE(ec.category().name());
        EXPECT_EQ(windows_error_number(ec), std::nullopt);
    }
}

TEST(ClassifyReadFailure, PutsEachSocketErrorAsTheSystemGivesItInItsRow) {
    for (const auto& c : socket_error_cases()) {
        SCOPED_TRACE(c.name);
        const std::error_code ec = as_reported(c);
        const std::string text = error_text(ec);
        const std::string word = winerror_word(c.winsock_number);
        const auto report =
            velqor::classify_read_failure(std::make_exception_ptr(std::system_error(ec)));
        EXPECT_EQ(report.level, velqor::log::Level::Error);
        EXPECT_EQ(report.log_message, expand(c.log_message, text, word));
        EXPECT_EQ(report.pane_text(), expand(c.pane_text, text, word));
    }
}

// tools/windows-tests.sh runs the Windows build in a German locale, whose messages have
// letters beyond ASCII.
TEST(ErrorText, IsUtf8OnOneLine) {
    for (const auto& c : socket_error_cases()) {
        SCOPED_TRACE(c.name);
        const std::string text = error_text(as_reported(c));
        velqor::Utf8Stream utf8;
        EXPECT_FALSE(text.empty());
        EXPECT_EQ(utf8.decode(text), text) << "not UTF-8";
        EXPECT_EQ(utf8.pending(), 0u) << "not UTF-8";
        EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
    }
}

// On Windows the text names the error's number, also where the system has no text for it.
TEST(ErrorText, NamesTheWindowsErrorNumber) {
    for (const auto& c : socket_error_cases()) {
        SCOPED_TRACE(c.name);
        const std::string text = error_text(as_reported(c));
        const std::string tag = "Windows error " + std::to_string(c.winsock_number);
        if (on_windows(c.winsock_number))
            EXPECT_NE(text.find(tag), std::string::npos) << text;
        else
            EXPECT_EQ(text.find("Windows error"), std::string::npos) << text;
    }
}

} // namespace
