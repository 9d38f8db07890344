#pragma once

#include "catalogue/install_layout.h"
#include "catalogue/keyed_collection.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>

namespace velmar {

// What start-up has read of the installation, which a check pass and an update only read:
// where it lies, its routes (display name to folder name), the shape catalogue (shape file name
// to id) and the reserved counts of the global track database. The form owns the tables; this
// refers to them.
struct Installation {
    InstallLayout layout;
    const KeyedCollection<QString>& routes;
    const KeyedCollection<qint32>& shapes;
    qint32 reservedSections = 0;
    qint32 reservedShapes = 0;
};

// Where the simulator's setup recorded its root folder.
struct InstallLookupResult {
    enum class Outcome {
        Found,    // `root` holds the simulator root
        NotFound, // no key or no value: the root stays ".."
        Failed,   // the registry could not be asked at all
    };
    Outcome outcome = Outcome::NotFound;
    QString root;
};

class InstallLookup {
public:
    virtual ~InstallLookup() = default;
    virtual InstallLookupResult lookup() = 0;
};

// The registry's data for the "Path" value, read through the 8-bit functions: text in the
// system's code page. Its last byte is dropped only when it is the terminating zero, so that a
// value stored without one keeps all of its characters.
QString rootFromRegistryData(const QByteArray& data);

// A string value's data as the wide registry functions hand it over, or as a registry file stores
// it: UTF-16 LE. A stray odd byte at the end is dropped; a leading U+FEFF stays part of the text.
QString registryWideText(QByteArrayView data);

// The same value read through the wide functions, which hand over the string types as UTF-16,
// so that no character of the root is lost to the code page; the last character is dropped only
// when it is the terminating zero. Any other type's data is taken as 8-bit text, as above.
QString rootFromRegistryValue(quint32 type, const QByteArray& data);

// --msts-root DIR: the folder as given, without trailing separators.
QString rootFromCommandLine(const QString& dir);

class FixedRootLookup final : public InstallLookup {
public:
    explicit FixedRootLookup(QString root) : root_(std::move(root)) {}
    InstallLookupResult lookup() override { return {InstallLookupResult::Outcome::Found, root_}; }

private:
    QString root_;
};

// The lookup of this platform: the Windows registry on Windows, the Wine prefix elsewhere.
std::unique_ptr<InstallLookup> makeSystemLookup();

} // namespace velmar
