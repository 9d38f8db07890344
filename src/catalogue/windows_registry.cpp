#include "catalogue/windows_registry.h"

#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

// VELMAR_WITHOUT_QT builds the registry read alone, for the probe program run under Wine.
#ifndef VELMAR_WITHOUT_QT
#include "catalogue/installation.h"

#include <QByteArray>
#endif

namespace velmar {

std::optional<std::string> readSimulatorPathValue() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE,
                      "SOFTWARE\\Microsoft\\Microsoft Games\\Train Simulator\\1.0", 0,
                      KEY_QUERY_VALUE | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS)
        return std::nullopt;

    std::optional<std::string> result;
    DWORD size = 0;
    if (RegQueryValueExA(key, "Path", nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS) {
        std::string data(size, '\0');
        // The size of the second answer counts, as the value may have shrunk in between.
        if (RegQueryValueExA(key, "Path", nullptr, nullptr, reinterpret_cast<BYTE*>(data.data()),
                             &size) == ERROR_SUCCESS) {
            data.resize(size);
            result = std::move(data);
        }
    }
    RegCloseKey(key);
    return result;
}

#ifndef VELMAR_WITHOUT_QT
namespace {

class WindowsRegistryLookup final : public InstallLookup {
public:
    InstallLookupResult lookup() override {
        const std::optional<std::string> data = readSimulatorPathValue();
        if (!data)
            return {InstallLookupResult::Outcome::NotFound, {}};
        return {InstallLookupResult::Outcome::Found,
                rootFromRegistryData(QByteArray(data->data(), qsizetype(data->size())))};
    }
};

} // namespace

std::unique_ptr<InstallLookup> makeSystemLookup() {
    return std::make_unique<WindowsRegistryLookup>();
}
#endif

} // namespace velmar

#endif
