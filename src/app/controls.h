#pragma once

#include "convert/transform_table.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>

namespace velmar {

// The controls of the main window whose state the logic owns, in the order in which a failure
// report disables them. Labels and the log box are never disabled and are not listed.
enum class ControlId {
    cmbRoutes,
    optDynamic0,
    optDynamic1,
    Transform,
    txtTrack0,
    cmbTracks0,
    txtTrack1,
    cmbTracks1,
    txtTrack2,
    cmbTracks2,
    txtTrack3,
    cmbTracks3,
    txtTrack4,
    cmbTracks4,
    cmdCheck,
    cmdUpdate,
    cmdSave,
    cmdQuit,
};
inline constexpr int controlCount = int(ControlId::cmdQuit) + 1;

// The control arrays: their members share one handler, which receives the member's index.
enum class ControlArray { None, optDynamic, txtTrack, cmbTracks };

// What the window, the command line and the actions know of a control.
struct ControlEntry {
    ControlId id;
    QStringView name;   // as users and messages know it: "cmbTracks(2)"
    ControlArray array; // None for a control of its own
    int index = 0;      // its index in its array
    // A row of the frame Transform: usable only while the frame is enabled too.
    constexpr bool inFrame() const {
        return array == ControlArray::txtTrack || array == ControlArray::cmbTracks;
    }
};

inline constexpr ControlEntry controlTable[controlCount] = {
    {ControlId::cmbRoutes, u"cmbRoutes", ControlArray::None},
    {ControlId::optDynamic0, u"optDynamic(0)", ControlArray::optDynamic, 0},
    {ControlId::optDynamic1, u"optDynamic(1)", ControlArray::optDynamic, 1},
    {ControlId::Transform, u"Transform", ControlArray::None},
    {ControlId::txtTrack0, u"txtTrack(0)", ControlArray::txtTrack, 0},
    {ControlId::cmbTracks0, u"cmbTracks(0)", ControlArray::cmbTracks, 0},
    {ControlId::txtTrack1, u"txtTrack(1)", ControlArray::txtTrack, 1},
    {ControlId::cmbTracks1, u"cmbTracks(1)", ControlArray::cmbTracks, 1},
    {ControlId::txtTrack2, u"txtTrack(2)", ControlArray::txtTrack, 2},
    {ControlId::cmbTracks2, u"cmbTracks(2)", ControlArray::cmbTracks, 2},
    {ControlId::txtTrack3, u"txtTrack(3)", ControlArray::txtTrack, 3},
    {ControlId::cmbTracks3, u"cmbTracks(3)", ControlArray::cmbTracks, 3},
    {ControlId::txtTrack4, u"txtTrack(4)", ControlArray::txtTrack, 4},
    {ControlId::cmbTracks4, u"cmbTracks(4)", ControlArray::cmbTracks, 4},
    {ControlId::cmdCheck, u"cmdCheck", ControlArray::None},
    {ControlId::cmdUpdate, u"cmdUpdate", ControlArray::None},
    {ControlId::cmdSave, u"cmdSave", ControlArray::None},
    {ControlId::cmdQuit, u"cmdQuit", ControlArray::None},
};

constexpr bool controlTableInOrder() {
    for (int i = 0; i < controlCount; ++i) {
        if (controlTable[i].id != ControlId(i))
            return false;
    }
    return true;
}
static_assert(controlTableInOrder(), "controlTable lists the controls in the order of ControlId");

inline const ControlEntry& entryOf(ControlId id) {
    return controlTable[int(id)];
}
// The member `index` of a control array; the index must be one the array has.
ControlId memberOf(ControlArray array, int index);
inline ControlId optDynamic(int index) {
    return memberOf(ControlArray::optDynamic, index);
}
inline ControlId txtTrack(int row) {
    return memberOf(ControlArray::txtTrack, row);
}
inline ControlId cmbTracks(int row) {
    return memberOf(ControlArray::cmbTracks, row);
}

inline QString controlName(ControlId id) {
    return entryOf(id).name.toString();
}

// The control as the user sees it on the window: its caption without the access key, or for a
// control without one the caption that stands by it, and a row of "Transform shape" by its
// index as the command line counts them ("Transform shape row 2 target").
QString controlCaption(ControlId id);

// A drop-down list that keeps its entries sorted alphabetically without regard to letter case.
// Thousands of entries arrive one by one at start-up, so they are sorted once when next looked
// at rather than at every insertion.
class SortedList {
public:
    explicit SortedList(QStringList initial = {});
    void add(const QString& entry);
    const QStringList& entries() const;
    bool contains(const QString& entry) const { return entries().contains(entry); }

private:
    mutable QStringList entries_;
    mutable bool sorted_ = true;
};

struct FormControls {
    std::array<bool, controlCount> enabled{};

    SortedList routeEntries;
    QString routeText; // the picked entry; empty while none is picked

    bool allSections = false; // optDynamic(1) selected; optDynamic(0) otherwise

    std::array<QString, transformRows> sourceText;
    // The row's source names no shape of the catalogue, so that its row would change nothing; an
    // empty source is no mistake.
    std::array<bool, transformRows> sourceUnknown{};
    SortedList targetEntries{{deleteMarker.toString()}}; // the same in all five lists
    std::array<QString, transformRows> targetText;

    QString saveFileName; // the save dialog opens with the name chosen last

    FormControls();
    bool isEnabled(ControlId id) const { return enabled[std::size_t(id)]; }
    // Enabled, and for a row control inside an enabled frame.
    bool isUsable(ControlId id) const {
        return isEnabled(id) && (!entryOf(id).inFrame() || isEnabled(ControlId::Transform));
    }
};

} // namespace velmar
