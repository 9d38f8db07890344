#pragma once

// The global track database `global\tsection.dat` as far as this program reads it:
//
//     _INFO ( Track section and shape addition, Build 60 )
//     TrackSections ( 40000  ...  )
//     TrackShapes ( 40000
//         TrackShape ( 1
//             FileName ( A1t10mStrt.s )
//             ...
//         )
//     )
//
// The build text comes from the first "Build" anywhere, comment blocks included; the two
// reserved counts and the shape entries are read after "_SKIP" and "_INFO" blocks are removed.

#include "catalogue/keyed_collection.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

namespace velmar {

struct BuildText {
    bool failed = false;         // a ")" too close after "Build", or none at all
    std::optional<QString> text; // absent when the database names no build
};

// `database` is the file's text with blanks removed at both ends.
BuildText readBuildText(QStringView database);

struct ShapeEntry {
    qint32 id = 0;
    QString fileName;
    friend bool operator==(const ShapeEntry&, const ShapeEntry&) = default;
};

struct TrackDatabase {
    std::optional<qint32> reservedSections;
    std::optional<qint32> reservedShapes;
    // Every entry with a file name, in file order, repeated names included.
    QList<ShapeEntry> shapes;
    // False when the reading failed; what was read before the failure is kept above.
    bool complete = false;
};

TrackDatabase readTrackDatabase(QStringView database);

// The ids of the sections that a database defines itself, the TrackSection entries inside
// TrackSections, as a route's Open Rails file adds sections of its own to the global ones:
//
//     TrackSections ( 50000
//         TrackSection ( 40000
//             SectionSize ( 1.5 25 )
//         )
//     )
//
// Comment blocks are removed first. Nothing when the text cannot be read so far.
std::optional<QList<qint32>> readTrackSectionIds(QStringView database);

// Finds names as the catalogue's keys compare, without regard to letter case, but without a
// folded copy of every name looked up: the keys are folded once, when the index is built, and
// an ASCII name, as nearly every shape file name is, is folded while it is hashed.
class NameIndex {
public:
    // A name folded and hashed once, to be looked up in several indexes.
    class Name {
    public:
        explicit Name(QStringView name);

    private:
        friend class NameIndex;
        QString ownFolding_; // when the name is not ASCII
        QStringView folded_; // ASCII names stay as they are, folded while compared
        bool ascii_ = true;
        quint64 hash_ = 0;
    };

    NameIndex() = default;
    explicit NameIndex(const QStringList& keys);
    template <typename T> static NameIndex of(const KeyedCollection<T>& collection) {
        QStringList keys;
        keys.reserve(collection.count());
        for (const auto& entry : collection.entries())
            keys.append(entry.first);
        return NameIndex(keys);
    }

    // The position among the keys of the one equal to `name` but for letter case, or -1.
    qsizetype find(QStringView name) const { return find(Name(name)); }
    qsizetype find(const Name& name) const;

private:
    struct Slot {
        quint32 hash;
        qint32 key; // -1 for an empty slot
    };

    std::vector<Slot> slots_;       // a power of two long
    QString folded_;                // the folded keys one after the other
    std::vector<qsizetype> starts_; // where each folded key begins in folded_, and the end
};

} // namespace velmar
