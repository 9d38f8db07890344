#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmar {

// The text of a string value read through the ANSI registry functions. Only a last byte that is
// zero is the terminator: a value stored without one must keep its last real character.
inline std::string registryStringBytes(std::string_view data) {
    if (!data.empty() && data.back() == '\0')
        data.remove_suffix(1);
    return std::string(data);
}

// A registry value as the wide registry functions hand it over: its type and its bytes, which
// for the string types are UTF-16 text and for every other type the data as stored.
struct RegistryValue {
    std::uint32_t type = 0;
    std::string data;
};

// The registry's string types, whose data the wide functions give as UTF-16.
inline bool isRegistryStringType(std::uint32_t type) {
    constexpr std::uint32_t regSz = 1, regExpandSz = 2, regMultiSz = 7;
    return type == regSz || type == regExpandSz || type == regMultiSz;
}

#ifdef _WIN32
// The simulator's "Path" value in HKEY_LOCAL_MACHINE; nothing when the key or the value cannot
// be read. The 32-bit view of the registry is asked also from a 64-bit build, as the simulator
// and its setup are 32-bit programs.
std::optional<RegistryValue> readSimulatorPathValue();
#endif

} // namespace velmar
