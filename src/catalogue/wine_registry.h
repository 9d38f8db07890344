#pragma once

#include "catalogue/installation.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <optional>

namespace velmar {

// A value of a Wine registry file (system.reg) as the ANSI registry functions would hand it
// over: the bytes of its data, for a string with its terminating zero.
// `keyPath` is relative to the file's root key, with single backslashes
// ("Software\Microsoft\..."); keys and value names compare without regard to letter case.
std::optional<QByteArray> wineRegistryValue(QStringView regFileText, QStringView keyPath,
                                            QStringView valueName);

// "C:\Program Files\..." inside the prefix: the drive's dosdevices link, then the rest of the
// path matched without regard to letter case.
QString wineToUnixPath(const QString& prefixDir, const QString& windowsPath);

// $WINEPREFIX, else ~/.wine.
QString defaultWinePrefix();

// The simulator's value under Software\Wow6432Node first, then under the plain key.
class WinePrefixLookup final : public InstallLookup {
public:
    explicit WinePrefixLookup(QString prefixDir) : prefix_(std::move(prefixDir)) {}
    InstallLookupResult lookup() override;

private:
    QString prefix_;
};

} // namespace velmar
