#pragma once

// A route's track database (<route>\<name>.tdb, named as its .trk) as far as this program reads
// it:
//
//     TrackDB (
//         TrackNodes ( 3
//             TrackNode ( 2
//                 TrVectorNode (
//                     TrVectorSections ( 2
//                         50067 50018 -5631 14925 2231 0 1 00 -5631 14925 -380.2 50.1 212.7 0 3.1 0
//                         12 51 -5631 14925 118 0 1 00 -5631 14925 -355.2 50.1 212.7 0 3.1 0
//                     )
//                 ...
//             TrackNode ( 3
//                 TrJunctionNode ( 0 32 0 )
//                 UiD ( -5631 14925 119 0 -5631 14925 -330.2 50.1 212.7 0 3.1 0 )
//                 ...
//
// Each TrVectorSections entry is 16 tokens: section index, shape index, the world file's tile X
// and Z, the UiD of the object in that world file, and eleven more that stay as they are. The
// entries are counted by their tokens, not their lines: an entry may run over lines, and its
// eighth token may be quoted. A junction carries its shape id as the second of the three
// numbers of TrJunctionNode, and names its world object by the first three numbers of the UiD
// that follows it in the same block. The numbers of an entry change as its world object's
// numbers changed in the same pass, never by the number alone: on a route that already
// collides with the global database, local and global numbers overlap.
//
// A number that changes is replaced by its new digits and nothing else, so the converted text
// keeps the blanks, tabs and line ends of the original.

#include "convert/text_edits.h"
#include "convert/track_objects.h"

#include <QStringView>

namespace velmar {

struct TrackDatabaseConversion {
    // The text does not have the structure that the renumbering reads: a TrVectorSections count
    // that is no whole number of 0 or more, other than as many tokens as it promises before the
    // ")", an index, tile or UiD that is no number (tiles and UiDs whole ones), a TrJunctionNode
    // or its UiD without "(" or ")", a TrJunctionNode of other than three numbers, a UiD of
    // fewer than three. Then there are no edits and the counts are 0.
    bool failed = false;
    // Vector section entries and junctions whose numbers changed.
    qsizetype entriesRenumbered = 0;
    // Vector section entries and junctions whose world object is not in `objects`: left as they
    // are.
    qsizetype entriesWithoutObject = 0;
    bool changed = false; // there is an output: the input with `edits` applied
    TextEdits edits;
};

// `threads` may walk a large database in parts; the result is the same.
TrackDatabaseConversion convertTrackDatabase(QStringView text, const TrackObjectTable& objects,
                                             unsigned threads = 1);

} // namespace velmar
