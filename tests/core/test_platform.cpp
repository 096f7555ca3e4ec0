/*
 * The platform is chosen at compile time, and a Windows build also asks the loaded ntdll at run
 * time whether Wine supplies it.
 */
#include "test_platform.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace test_platform {

bool running_under_wine() {
#ifdef _WIN32
    // Wine's ntdll exports wine_get_version; the one of Windows does not.
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

std::optional<int> on_windows([[maybe_unused]] int winsock_number) {
#ifdef _WIN32
    return winsock_number;
#else
    return std::nullopt;
#endif
}

std::string winerror_word(int winsock_number) {
    const std::optional<int> number = on_windows(winsock_number);
    // For 10054 this gives "10054" on Windows and "None" elsewhere.
    return number ? std::to_string(*number) : "None";
}

} // namespace test_platform
