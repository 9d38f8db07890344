#include "app/controls.h"

#include <algorithm>

namespace velmar {

using namespace Qt::StringLiterals;

ControlId optDynamic(int index) {
    return ControlId(int(ControlId::optDynamic0) + index);
}
ControlId txtTrack(int row) {
    return ControlId(int(ControlId::txtTrack0) + 2 * row);
}
ControlId cmbTracks(int row) {
    return ControlId(int(ControlId::cmbTracks0) + 2 * row);
}

QString controlName(ControlId id) {
    const int n = int(id);
    if (n >= int(ControlId::txtTrack0) && n <= int(ControlId::cmbTracks4)) {
        const int row = (n - int(ControlId::txtTrack0)) / 2;
        const bool isText = (n - int(ControlId::txtTrack0)) % 2 == 0;
        return (isText ? u"txtTrack("_s : u"cmbTracks("_s) + QString::number(row) + u')';
    }
    switch (id) {
    case ControlId::cmbRoutes:
        return u"cmbRoutes"_s;
    case ControlId::optDynamic0:
        return u"optDynamic(0)"_s;
    case ControlId::optDynamic1:
        return u"optDynamic(1)"_s;
    case ControlId::Transform:
        return u"Transform"_s;
    case ControlId::cmdCheck:
        return u"cmdCheck"_s;
    case ControlId::cmdUpdate:
        return u"cmdUpdate"_s;
    case ControlId::cmdSave:
        return u"cmdSave"_s;
    case ControlId::cmdQuit:
        return u"cmdQuit"_s;
    default:
        return {};
    }
}

SortedList::SortedList(QStringList initial) : entries_(std::move(initial)), sorted_(false) {}

void SortedList::add(const QString& entry) {
    entries_.append(entry);
    sorted_ = false;
}

const QStringList& SortedList::entries() const {
    if (!sorted_) {
        std::stable_sort(entries_.begin(), entries_.end(), [](const QString& a, const QString& b) {
            return a.compare(b, Qt::CaseInsensitive) < 0;
        });
        sorted_ = true;
    }
    return entries_;
}

FormControls::FormControls() {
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
