// Fuzzes the settings reader: any file content must either give settings or be refused with
// std::runtime_error; any other exception escapes and ends the run (std::terminate). Settings
// that are read must survive being written and read again unchanged.
#include "files/settings.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const auto content =
        QByteArray::fromRawData(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(size));
    velqor::LoadedSettings loaded;
    try {
        loaded = velqor::parse_settings(content);
    } catch (const std::runtime_error&) {
        return 0;
    }
    const velqor::LoadedSettings again =
        velqor::parse_settings(velqor::encode_settings(loaded));
    if (again != loaded) {
        std::fprintf(stderr, "settings changed on writing and reading again\n");
        std::abort();
    }
    return 0;
}
