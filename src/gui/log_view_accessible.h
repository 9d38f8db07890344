#pragma once

namespace velmar {

// Makes Qt's accessibility give every LogView the interface of LogViewAccessible; once per
// process, at the first log made.
void installLogViewAccessibility();

} // namespace velmar
