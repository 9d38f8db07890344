#pragma once

#include <QStringList>
#include <QStringView>

namespace velmar {

// NTFS lists a folder by names compared as upper-cased UTF-16 code units. Ties (names equal but
// for letter case, possible on other file systems) fall back to the exact name so that the order
// is total.
bool ntfsNameLess(QStringView a, QStringView b);
void sortNtfs(QStringList& names);

} // namespace velmar
