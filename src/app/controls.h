#pragma once

#include "convert/transform_table.h"

#include <QString>
#include <QStringList>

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

ControlId optDynamic(int index);
ControlId txtTrack(int row);
ControlId cmbTracks(int row);

// The name by which users and messages know the control: "cmbTracks(2)".
QString controlName(ControlId id);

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
    SortedList targetEntries{{deleteMarker.toString()}}; // the same in all five lists
    std::array<QString, transformRows> targetText;

    QString saveFileName; // the save dialog opens with the name chosen last

    FormControls();
    bool isEnabled(ControlId id) const { return enabled[std::size_t(id)]; }
};

} // namespace velmar
