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

#include <algorithm>
#include <vector>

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

// A large database is walked in parts, each on its own and on any thread, and the parts put
// together in order give the walk of the whole. The parts are cut at TrackNode keywords; a part
// is no smaller than this.
constexpr qsizetype minimumPartSize = qsizetype(1) << 20;

// Where the walks of about `parts` parts begin: the start, then the first TrackNode after each
// even cut.
std::vector<qsizetype> trackDatabaseParts(QStringView text, qsizetype parts);

// The walk of the blocks whose keyword stands in [from, end): the converted text of that
// stretch is its input with the conversion's edits applied.
struct TrackDatabasePart {
    qsizetype from = 0;
    qsizetype end = 0;
    qsizetype rest = 0; // where the walk stood after its last block
    TrackDatabaseConversion conversion;

    // The end of the stretch whose converted text the part gives: a last block that ran on past
    // `end` is the part's, and the walk of the whole goes on after it.
    qsizetype to() const { return std::max(end, rest); }
};

TrackDatabasePart convertTrackDatabasePart(QStringView text, const TrackObjectTable& objects,
                                           qsizetype from, qsizetype end);

// Puts the walks of the parts, taken in order, together into the walk of the whole text. Every
// block lies inside its node, so a part that begins at a TrackNode is nearly always the whole
// walk of its stretch; where the last part's last block ran on into it (a text that is not as
// the database writes it), the walk from where that block ended to the end of the text takes
// its place, and no more parts are needed.
class TrackDatabaseJoin {
public:
    TrackDatabaseJoin(QStringView text, const TrackObjectTable& objects)
        : text_(text), objects_(objects) {}

    // The part as the walk of the whole makes it.
    TrackDatabasePart join(TrackDatabasePart part);
    // The parts joined so far reach the end of the text, or one of them failed.
    bool done() const { return done_; }

private:
    QStringView text_;
    const TrackObjectTable& objects_;
    qsizetype walkedTo_ = 0;
    bool done_ = false;
};

// The whole walk, in `parts` parts one after the other: the same result however many.
TrackDatabaseConversion convertTrackDatabase(QStringView text, const TrackObjectTable& objects,
                                             qsizetype parts = 1);

} // namespace velmar
