#pragma once

#include "catalogue/file_system.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <functional>

// Between the part of LocalFileSystem that every platform shares (local_file_system.cpp) and the
// file of each platform that the build picks (local_file_system_posix.cpp,
// local_file_system_windows.cpp). Only those files include it. Paths here are native paths, as
// LocalFileSystem::native gives them.
namespace velmar::platform {

// --- Given by each platform's file.

// Puts `source` in the place of `target` in one step: when it fails, `target` is as it was, also
// when it is read-only.
bool renameOver(const QString& source, const QString& target);

// Opens `path` for reading, unbuffered, only when it is a regular file, asked of what was opened,
// so that a pipe or a device put in a file's place can neither block the program nor feed it
// endlessly. Without `throughLinks`, a link at `path` is not opened either.
bool openRegularFile(const QString& path, QFile& file, bool throughLinks = true);

// Reads `size` bytes of `file`, opened by openRegularFile, from `offset` on into `into`.
bool readAt(QFile& file, char* into, qint64 offset, qint64 size);

// A copy is synced in two steps around its close: `syncWritten` while it is open, `syncClosed`
// by its name once closed. After both, what was written is on the disk, so that a rename that
// follows never puts an empty or half-written file in place after a power cut.
bool syncWritten(QFileDevice& file);
bool syncClosed(const QString& path);

// A file that is a link stays one: what it points to is the file to replace. A link that
// leads nowhere is taken as it is, and replacing it fails the way a missing file does.
QString followed(const QString& path);

// Makes `target` a second name of the file `source`; false where the disk has none to give.
// Without `throughLinks`, a link at `source` is never followed.
bool linkFile(const QString& source, const QString& target, bool throughLinks = true);
// How many names the file at `path` has; 0 when that cannot be told.
quint64 nameCount(const QString& path);

// The names of the entries of `dir` that `filters` lets through (folders or files, never "."
// nor ".."), in no particular order.
QStringList entryNames(const QDir& dir, QDir::Filters filters);

// --- Given by the shared part.

// Writes the text that `pieces` gives in `encoding`, byte-order mark first, through `write`,
// which takes bytes and tells whether all of them were written. False when a write failed or a
// character could not be written in the encoding.
bool writePieces(const FileSystem::TextPieces& pieces, TextEncoding encoding,
                 const std::function<bool(const char*, qint64)>& write);

} // namespace velmar::platform
