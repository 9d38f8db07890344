/*
 * Looks up the simulator's root in the Windows registry. Each lookup reads the "Path" value afresh
 * and hands its type and raw bytes to rootFromRegistryValue; a key or value that cannot be read
 * becomes NotFound.
 */
#include "catalogue/windows_registry.h"

#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "catalogue/installation.h"

#include <QByteArray>

namespace velmar {

std::optional<RegistryValue> readSimulatorPathValue() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                      L"SOFTWARE\\Microsoft\\Microsoft Games\\Train Simulator\\1.0", 0,
                      KEY_QUERY_VALUE | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS)
        return std::nullopt;

    // The wide functions, so that a root with characters outside the ANSI code page arrives
    // whole. The value may grow between asking its size and reading it: then ask again.
    std::optional<RegistryValue> result;
    DWORD size = 0;
    LSTATUS status = RegQueryValueExW(key, L"Path", nullptr, nullptr, nullptr, &size);
    // Four reads at most, so a value that keeps growing ends as nothing; a failed size query skips
    // the loop.
    for (int attempt = 0; status == ERROR_SUCCESS && attempt < 4; ++attempt) {
        DWORD type = 0;
        std::string data(size, '\0');
        status = RegQueryValueExW(key, L"Path", nullptr, &type,
                                  reinterpret_cast<BYTE*>(data.data()), &size);
        if (status == ERROR_SUCCESS) {
            // The value may also have shrunk: `size` now holds the bytes really read.
            data.resize(size);
            result = RegistryValue{type, std::move(data)};
        } else if (status == ERROR_MORE_DATA) {
            // The failed read left the size now needed in `size`, so the next attempt allocates
            // enough: 40 bytes offered, 60 needed, 60 allocated.
            status = ERROR_SUCCESS;
        }
        if (result)
            break;
    }
    RegCloseKey(key);
    return result;
}

namespace {

class WindowsRegistryLookup final : public InstallLookup {
public:
    InstallLookupResult lookup() override {
        const std::optional<RegistryValue> value = readSimulatorPathValue();
        if (!value)
            return {InstallLookupResult::Outcome::NotFound, {}};
        // Found says only that the value was read, whatever root comes out of it.
        return {InstallLookupResult::Outcome::Found,
                rootFromRegistryValue(
                    value->type, QByteArray(value->data.data(), qsizetype(value->data.size())))};
    }
};

} // namespace

std::unique_ptr<InstallLookup> makeSystemLookup() {
    return std::make_unique<WindowsRegistryLookup>();
}

} // namespace velmar

#endif
