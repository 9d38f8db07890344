#pragma once

// The record a check pass leaves beside the work folder: which route and option it ran for, and
// for every file it left waiting, the content it wrote and the route file it was made from as
// it was read. Update trusts the work folder only as far as this record matches what is on the
// disk, so that a file edited after the check, or rewritten while the check read it, is never
// overwritten by a conversion of its older content.

#include "catalogue/file_system.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>

#include <memory>

#include <optional>

namespace velmar {

// The hash by which the manifest knows a text.
QByteArray contentHash(QStringView text);

// The same hash of a text given piece by piece.
class ContentHasher {
public:
    ContentHasher();
    ~ContentHasher();
    ContentHasher(const ContentHasher&) = delete;
    ContentHasher& operator=(const ContentHasher&) = delete;
    void add(QStringView piece);
    QByteArray result() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// A new identity for a check pass, unlike that of any other pass in any program.
QString newPassIdentity();

struct PassManifest {
    struct Waiting {
        QString name;       // in the work folder
        QByteArray written; // contentHash of what the pass wrote
        FileStamp source;   // the route file it was made from, as it was read
        QByteArray sourceHash;
    };
    QString routeFolder;
    bool dynamicOnly = true;
    // Which pass wrote it, so that a program tells its own pass's results from another's that
    // came in meanwhile; empty in a manifest of a version that wrote none, which is then no
    // program's own.
    QString pass;
    QList<Waiting> files;

    // The waiting files by name, for looking up many of them.
    QHash<QString, const Waiting*> byName() const;

    QString toText() const;
    // Nothing when the text is not a manifest.
    static std::optional<PassManifest> fromText(const QString& text);
};

} // namespace velmar
