/*
 * Turns a caught exception into a log record and an end kind, and words that kind for the user.
 * classify_read_failure() rethrows the exception to learn its type, then hands socket errors to
 * system_failure() and the rest to unexpected_failure(). Both store the bare error text as detail,
 * which end_reason() later puts behind its own prefix. No state is kept between calls.
 */
#include "core/connection_failure.h"

#include "core/telnet_connection.h"

#include <asio.hpp>

#ifdef _WIN32
#include <windows.h>
#endif

#include <string_view>

namespace velqor {
namespace {

#ifdef _WIN32
// The system's message for a Windows error number, in UTF-8 (asio asks for it in the ANSI code
// page, which on most localised systems is not UTF-8); empty if the system has none.
std::string windows_message(int number) {
    wchar_t buffer[512];
    // No arguments are passed for placeholders such as %1, so IGNORE_INSERTS leaves them in the
    // text as they stand.
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       static_cast<DWORD>(number), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                       buffer, static_cast<DWORD>(std::size(buffer)), nullptr);
    // On failure the length is 0, so the view is empty and the result is too.
    std::wstring_view wide(buffer, length);
    // System messages usually end in CR LF, which would split the log record and the pane's
    // bracketed line.
    while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r'))
        wide.remove_suffix(1);
    if (wide.empty())
        return {};
    const int wide_size = static_cast<int>(wide.size());
    // The first call only measures. Because the length is passed explicitly, the size counts no
    // terminating null and fits the string exactly.
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_size, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_size, text.data(), size, nullptr, nullptr);
    return text;
}
#endif

std::string winerror_text(const std::error_code& ec) {
    const std::optional<int> number = windows_error_number(ec);
    return number ? std::to_string(*number) : no_winerror_marker;
}

FailureReport system_failure(const std::error_code& ec) {
    const std::string text = error_text(ec);
    // Aborted and reset connections get kinds whose sentence needs no detail, so theirs stays
    // empty; any other code keeps its text.
    if (ec == asio::error::connection_aborted)
        return {log::Level::Error, "ConnectionAbortedError: " + text, ConnectionEnd::closed, {}};
    const std::string log_message = "OSError: " + text + ", winerror: " + winerror_text(ec);
    if (ec == asio::error::connection_reset)
        return {log::Level::Error, log_message, ConnectionEnd::reset, {}};
    return {log::Level::Error, log_message, ConnectionEnd::failed, text};
}

FailureReport unexpected_failure(const std::string& text) {
    return {log::Level::Error, "Unexpected exception: " + text, ConnectionEnd::read_failed, text};
}

} // namespace

FailureReport classify_read_failure(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const EndOfStream&) {
        return {log::Level::Info,
                "Connection closed by remote host",
                ConnectionEnd::closed_by_device,
                {}};
    } catch (const std::system_error& e) {
        // std::system_error derives from std::exception, so it must be caught first or its code
        // would be lost.
        return system_failure(e.code());
    } catch (const std::exception& e) {
        return unexpected_failure(e.what());
    } catch (...) {
        return unexpected_failure("unknown error");
    }
}

std::string end_reason(ConnectionEnd end, const std::string& detail) {
    switch (end) {
    case ConnectionEnd::closed_by_device:
        return "Connection closed by remote host";
    case ConnectionEnd::closed:
        return "Connection closed";
    case ConnectionEnd::reset:
        return "Connection reset by peer";
    case ConnectionEnd::failed:
        return "Connection error: " + detail;
    // Leaves the switch for the return below it, which also gives the function a result for a
    // value outside the enum.
    case ConnectionEnd::read_failed:
        break;
    }
    return "Error reading data: " + detail;
}

std::optional<int> windows_error_number([[maybe_unused]] const std::error_code& ec) {
#ifdef _WIN32
    if (ec.category() == asio::system_category() || ec.category() == std::system_category())
        return ec.value();
#endif
    return std::nullopt;
}

std::string error_text(const std::error_code& ec) {
#ifdef _WIN32
    // The number goes with the system's text: it is what a search or a support request needs,
    // and some systems have no text for it (Wine has none for the socket errors).
    if (const std::optional<int> number = windows_error_number(ec)) {
        const std::string text = windows_message(*number);
        const std::string tag = "Windows error " + std::to_string(*number);
        // With number 10061 this gives the system's text followed by "(Windows error 10061)", or
        // just "Windows error 10061" when that text is empty.
        return text.empty() ? tag : text + " (" + tag + ")";
    }
#endif
    return ec.message();
}

std::string describe(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::system_error& e) {
        // Uses error_text() rather than what(), so the message is UTF-8 and carries the number on
        // Windows.
        return error_text(e.code());
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

} // namespace velqor
