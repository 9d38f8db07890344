/*
 * Turns a control's array and index into its id and its id into the caption users see, keeps
 * drop-down lists sorted on demand, and sets the states a fresh form starts with. The lookups all
 * rest on controlTable, which is scanned for an array member and indexed directly for an id.
 */
#include "app/controls.h"

#include <algorithm>

namespace velmar {

using namespace Qt::StringLiterals;

ControlId memberOf(ControlArray array, int index) {
    for (const ControlEntry& entry : controlTable) {
        if (entry.array == array && entry.index == index)
            return entry.id;
    }
    // Where assertions are compiled out, an index without a member yields cmdQuit, so callers test
    // the range before they ask.
    Q_ASSERT_X(false, "memberOf", "no such member");
    return ControlId::cmdQuit;
}

QString controlCaption(ControlId id) {
    const ControlEntry& entry = entryOf(id);
    const QString row = QString::number(entry.index);
    // Array members return here, with the row counted from 0; only controls of their own reach the
    // second switch.
    switch (entry.array) {
    case ControlArray::optDynamic:
        return entry.index == 0 ? u"Check dynamic track only"_s : u"Check all track sections"_s;
    case ControlArray::txtTrack:
        return u"Transform shape row "_s + row + u" source"_s;
    case ControlArray::cmbTracks:
        return u"Transform shape row "_s + row + u" target"_s;
    case ControlArray::None:
        break;
    }
    switch (id) {
    case ControlId::cmbRoutes:
        return u"Select route"_s;
    case ControlId::Transform:
        return u"Transform shape"_s;
    case ControlId::cmdCheck:
        return u"Check"_s;
    case ControlId::cmdUpdate:
        return u"Update"_s;
    case ControlId::cmdSave:
        return u"Save"_s;
    default:
        return u"Quit"_s;
    }
}

SortedList::SortedList(QStringList initial) : entries_(std::move(initial)), sorted_(false) {}

void SortedList::add(const QString& entry) {
    entries_.append(entry);
    sorted_ = false;
}

const QStringList& SortedList::entries() const {
    if (!sorted_) {
        // Stable, so entries that differ only in letter case keep the order in which they were
        // added.
        std::stable_sort(entries_.begin(), entries_.end(), [](const QString& a, const QString& b) {
            return a.compare(b, Qt::CaseInsensitive) < 0;
        });
        sorted_ = true;
    }
    return entries_;
}

FormControls::FormControls() {
    // Everything starts enabled, and the lines below take back what must wait.
    enabled.fill(true);
    // The first states: nothing to check before a route is picked, and the panel belongs to
    // "Check all track sections".
    enabled[std::size_t(ControlId::Transform)] = false;
    for (int row = 0; row < transformRows; ++row) {
        enabled[std::size_t(txtTrack(row))] = false;
        enabled[std::size_t(cmbTracks(row))] = false;
    }
    enabled[std::size_t(ControlId::cmdCheck)] = false;
    enabled[std::size_t(ControlId::cmdUpdate)] = false;
}

} // namespace velmar
