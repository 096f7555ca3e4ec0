// Facts about the system the core tests run on.
#pragma once

#include <optional>
#include <string>

namespace test_platform {

// Whether this is a Windows build running under Wine rather than on Windows.
bool running_under_wine();

// `winsock_number` on Windows, where every socket error carries its Winsock number; nothing
// elsewhere.
std::optional<int> on_windows(int winsock_number);

// What a log line shows after "winerror: " for an error with that Winsock number.
std::string winerror_word(int winsock_number);

} // namespace test_platform
