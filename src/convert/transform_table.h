#pragma once

// The shape transformation of "Check all track sections": up to five rows, each a source shape
// file name and its target, which the conversion of a world file applies to every static track
// object whose shape is the source. The target is another shape file name, or the marker
// " -delete-", which deletes the objects instead.

#include "catalogue/keyed_collection.h"

#include <QString>
#include <QStringView>

#include <array>

namespace velmar {

inline constexpr int transformRows = 5;

// It begins with a blank, so that it stands first in the target lists, which are sorted.
inline constexpr QStringView deleteMarker = u" -delete-";

struct TransformRow {
    QString source;
    QString target;
};
using TransformRows = std::array<TransformRow, transformRows>;

struct TransformTable {
    // Source shape file name to target.
    KeyedCollection<QString> entries;
    // False when a row's key repeats that of an earlier row in any letter case; `entries` then
    // holds the rows before it.
    bool complete = true;
};

// The rows in order. A row whose source or target is empty is passed over; the test is made
// before trimming, so that a source of blanks alone counts, and its key is ".s". The key is the
// source with blanks trimmed at both ends, and ".s" appended when it contains no ".s" in any
// letter case ("abc" gives "abc.s", "x.shape" stays). The target is taken as it stands, so that
// the marker keeps its leading blank.
TransformTable buildTransformTable(const TransformRows& rows);
// The key of a row whose source is `source`, as the table takes it.
QString transformKey(QStringView source);

} // namespace velmar
