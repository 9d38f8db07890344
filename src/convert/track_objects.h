#pragma once

// What a check pass learns of the track objects of a route's world files, for the route's track
// database: each `TrVectorSections` entry and each junction of the database names its world
// object by the world file's tile and the object's UiD, and holds the object's section index and
// shape index (a junction its shape id alone), which must change as the object's numbers
// changed.

#include <QtGlobal>

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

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

// A track object of a world file and how this pass changed its numbers.
struct WorldTrackObject {
    qint64 uid = 0;
    TrackObjectRenumbering renumbering;
    friend bool operator==(const WorldTrackObject&, const WorldTrackObject&) = default;
};

// Every track object of the route's world files, changed or not: an entry whose object is not
// here refers to no object of the route. Kept as each world file's objects sorted by UiD, so
// that a pass adds a file's objects at once, however many they are, and a large route's table
// is built without a hash of every object.
class TrackObjectTable {
    static quint64 tileOf(qint32 tileX, qint32 tileZ) {
        return quint64(quint32(tileX)) << 32 | quint32(tileZ);
    }
    template <typename Objects> static auto lowerBound(Objects& objects, qint64 uid) {
        return std::lower_bound(
            objects.begin(), objects.end(), uid,
            [](const WorldTrackObject& object, qint64 wanted) { return object.uid < wanted; });
    }

public:
    TrackObjectTable() = default;
    TrackObjectTable(
        std::initializer_list<std::pair<WorldObjectKey, TrackObjectRenumbering>> objects) {
        for (const auto& [key, renumbering] : objects)
            insert(key, renumbering);
    }

    // Puts a world file's objects in the order that addTile takes: by UiD, and of a UiD that the
    // file gives twice only the first, as the track database names the first. Costly enough for
    // a large file to be done where the file was converted.
    static void sortForTile(std::vector<WorldTrackObject>& objects) {
        const auto byUid = [](const WorldTrackObject& a, const WorldTrackObject& b) {
            return a.uid < b.uid;
        };
        // A file lists its objects by UiD as the route editor numbers them, nearly always.
        if (!std::is_sorted(objects.begin(), objects.end(), byUid))
            std::stable_sort(objects.begin(), objects.end(), byUid);
        objects.erase(std::unique(objects.begin(), objects.end(),
                                  [](const WorldTrackObject& a, const WorldTrackObject& b) {
                                      return a.uid == b.uid;
                                  }),
                      objects.end());
    }

    // The objects of the world file on a tile, sorted by sortForTile. A tile met again keeps
    // the objects it has.
    void addTile(qint32 tileX, qint32 tileZ, std::vector<WorldTrackObject> objects) {
        const std::size_t count = objects.size();
        if (tiles_.try_emplace(tileOf(tileX, tileZ), std::move(objects)).second)
            size_ += count;
    }

    // One object; the first of a key stays.
    void insert(const WorldObjectKey& key, TrackObjectRenumbering renumbering) {
        std::vector<WorldTrackObject>& objects = tiles_[tileOf(key.tileX, key.tileZ)];
        const auto at = lowerBound(objects, key.uid);
        if (at == objects.end() || at->uid != key.uid) {
            objects.insert(at, {key.uid, std::move(renumbering)});
            ++size_;
        }
    }

    std::size_t size() const { return size_; }

    const TrackObjectRenumbering* find(const WorldObjectKey& key) const {
        const auto tile = tiles_.find(tileOf(key.tileX, key.tileZ));
        if (tile == tiles_.end())
            return nullptr;
        const auto at = lowerBound(tile->second, key.uid);
        return at == tile->second.end() || at->uid != key.uid ? nullptr : &at->renumbering;
    }

private:
    std::unordered_map<quint64, std::vector<WorldTrackObject>> tiles_;
    std::size_t size_ = 0;
};

} // namespace velmar
