#pragma once

// What a check pass learns of the track objects of a route's world files, for the route's track
// database: each `TrVectorSections` entry and each junction of the database names its world
// object by the world file's tile and the object's UiD, and holds the object's section index and
// shape index (a junction its shape id alone), which must change as the object's numbers
// changed.

#include <QHash>
#include <QtGlobal>

#include <optional>
#include <utility>

namespace velmar {

// A range of numbers, both ends included.
struct NumberRange {
    double first = 0;
    double last = 0;
    bool contains(double value) const { return value >= first && value <= last; }
    friend bool operator==(const NumberRange&, const NumberRange&) = default;
};

// A value inside `range` moves by `offset`; any other value stays.
struct IndexShift {
    NumberRange range;
    qint32 offset = 0;
    double applied(double value) const { return range.contains(value) ? value + offset : value; }
    friend bool operator==(const IndexShift&, const IndexShift&) = default;
};

// How the entries of one world object in the track database change.
struct TrackObjectRenumbering {
    // The section index of each entry (the dynamic track's own sections, or the local sections of
    // the route path that a static shape lies on); absent: section indices stay.
    std::optional<IndexShift> sections;
    // An entry's shape index equal to `first` becomes `second`: a dynamic track's path index
    // moved, a static track object given another id. Absent: shape indices stay.
    std::optional<std::pair<double, double>> shape;
    friend bool operator==(const TrackObjectRenumbering&, const TrackObjectRenumbering&) = default;
};

// A world object as the track database names it: the world file's tile and the object's UiD.
struct WorldObjectKey {
    qint32 tileX = 0;
    qint32 tileZ = 0;
    qint64 uid = 0;
    friend bool operator==(const WorldObjectKey&, const WorldObjectKey&) = default;
};

inline size_t qHash(const WorldObjectKey& key, size_t seed = 0) noexcept {
    return qHashMulti(seed, key.tileX, key.tileZ, key.uid);
}

// Every track object of the route's world files, changed or not: an entry whose object is not
// here refers to no object of the route.
using TrackObjectTable = QHash<WorldObjectKey, TrackObjectRenumbering>;

} // namespace velmar
