#pragma once

// Plain C++ without Qt, so that the registry read can be built on its own with a Windows cross
// compiler into a small program and checked under Wine.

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

#ifdef _WIN32
// The raw data of the simulator's "Path" value in HKEY_LOCAL_MACHINE, as the ANSI functions hand
// it over; nothing when the key or the value cannot be read. The 32-bit view of the registry is
// asked also from a 64-bit build, as the simulator and its setup are 32-bit programs.
std::optional<std::string> readSimulatorPathValue();
#endif

} // namespace velmar
