/*
 * Stands between the code under test and a LocalFileSystem, passing calls on and spoiling chosen
 * ones. A typical method notes its path with asked, lets fails decide whether an armed fault hits
 * the call, and goes to real_ if none does. syncToDisk, replaceFile and keepFile also call happen,
 * which runs an action planted with at. Faults, moments, counts and paths share one mutex, held
 * just while they are looked up or changed, so disk work and planted actions run outside it.
 */
#include "support/faulty_file_system.h"

#include <QFileInfo>

#include <algorithm>
#include <new>

namespace velmar::test {

using namespace Qt::StringLiterals;

namespace {

QString normalised(const QString& path) {
    // Pattern and path both pass through here, so a test may write "ROUTES\hc\*" and still match
    // "routes/HC/w-1.w".
    QString out = path.toCaseFolded();
    out.replace(u'\\', u'/');
    return out;
}

// Half the text, cut where a disk that runs full would cut it: anywhere but inside a surrogate
// pair, which 8-bit text could not hold, so that the half can be written in any encoding.
QStringView firstHalf(QStringView text) {
    qsizetype half = text.size() / 2;
    // For the four units a, high, low, b the half is 2, between the surrogates, so it drops to 1
    // and leaves "a". The test for half > 0 comes first because a text of no units or one has no
    // unit before the cut to look at.
    if (half > 0 && text[half].isLowSurrogate() && text[half - 1].isHighSurrogate())
        --half;
    return text.first(half);
}

} // namespace

// Matches the whole path, not a part of it: "w-1.w" does not match "world/w-1.w", but "*w-1.w"
// does, since a star takes slashes too. A star first stands for nothing and grows by one character
// at each mismatch. With "*.w" and "a.w.w" the first ".w" uses up the pattern too early, so the
// walk returns to the star, lets it take more, and matches at the second ".w".
bool pathMatches(const QString& pattern, const QString& path) {
    const QString p = normalised(pattern);
    const QString s = normalised(path);
    qsizetype pi = 0;
    qsizetype si = 0;
    qsizetype star = -1;
    qsizetype resume = 0;
    while (si < s.size()) {
        // The star is tested before plain equality, so that a "*" in the path cannot use it up as
        // an ordinary character.
        if (pi < p.size() && p[pi] == u'*') {
            star = pi++;
            resume = si;
        } else if (pi < p.size() && p[pi] == s[si]) {
            ++pi;
            ++si;
        } else if (star >= 0) {
            // Going back to the latest star is enough: an earlier one has already matched as
            // little as it can, and a longer match there would open no new way through.
            pi = star + 1;
            si = ++resume;
        } else {
            return false;
        }
    }
    // The path is used up, so what remains of the pattern may only be stars, which can stand for
    // nothing.
    while (pi < p.size() && p[pi] == u'*')
        ++pi;
    return pi == p.size();
}

FaultyFileSystem::FaultyFileSystem(std::initializer_list<Fault> faults)
    : FaultyFileSystem(std::vector<Fault>(faults)) {}

FaultyFileSystem::FaultyFileSystem(std::vector<Fault> faults) {
    for (const Fault& fault : faults)
        faults_.push_back({fault});
}

void FaultyFileSystem::inject(const Fault& fault) {
    std::lock_guard lock(mutex_);
    faults_.push_back({fault});
}

void FaultyFileSystem::at(Op op, const QString& pattern, std::function<void()> action, bool after) {
    std::lock_guard lock(mutex_);
    moments_.push_back({op, pattern, std::move(action), after});
}

// Runs at most one action for each call: the earliest planted one that matches. A second one for
// the same moment waits for the next matching call.
void FaultyFileSystem::happen(Op op, const QString& path, bool after) {
    std::function<void()> due;
    {
        std::lock_guard lock(mutex_);
        const auto moment = std::find_if(moments_.begin(), moments_.end(), [&](const Moment& m) {
            return m.op == op && m.after == after && pathMatches(m.pattern, path);
        });
        if (moment == moments_.end())
            return;
        // The action is taken out and erased under the lock but run after it is released. It may
        // call this object again, to inject a fault for instance, and the mutex is not recursive.
        // Erasing first also keeps such a nested call from running it twice.
        due = std::move(moment->action);
        moments_.erase(moment);
    }
    due();
}

// Disarms the faults only. Planted actions, the failure count, the leftovers and the noted paths
// stay.
void FaultyFileSystem::clear() {
    std::lock_guard lock(mutex_);
    faults_.clear();
}

int FaultyFileSystem::failures() const {
    std::lock_guard lock(mutex_);
    return failures_;
}

QStringList FaultyFileSystem::truncatedLeftovers() const {
    std::lock_guard lock(mutex_);
    return leftovers_;
}

// Counts noted paths, so a call that notes two, such as replaceFile, adds two when the pattern
// matches both, and syncToDisk adds one for each matching path. discardStaged and writeLog note
// nothing.
int FaultyFileSystem::calls(const QString& pattern) const {
    std::lock_guard lock(mutex_);
    return int(std::count_if(asked_.begin(), asked_.end(),
                             [&](const QString& path) { return pathMatches(pattern, path); }));
}

void FaultyFileSystem::asked(const QString& path) {
    std::lock_guard lock(mutex_);
    asked_.append(path);
}

// Tries the faults in the order they were armed; the first one that is due decides the call, and
// those behind it neither act nor count it.
bool FaultyFileSystem::fails(Op op, const QString& path) {
    std::lock_guard lock(mutex_);
    for (Armed& armed : faults_) {
        if (armed.fault.op != op || !pathMatches(armed.fault.pattern, path))
            continue;
        // The count goes up at each matching call, and the fault stays armed once due. With a skip
        // of 2, seen is 0 and 1 for the calls that pass; the third call finds 2 and fails, as does
        // each later one until clear.
        if (armed.seen++ < armed.fault.skip)
            continue;
        // Thrown before failures_ goes up, so a kill is not counted as a failure.
        if (armed.fault.dies)
            throw Killed();
        ++failures_;
        return true;
    }
    return false;
}

std::optional<QString> FaultyFileSystem::readText(const QString& path, TextEncoding* encoding) {
    asked(path);

    if (fails(Op::Read, path))
        return std::nullopt;
    if (fails(Op::OutOfMemory, path))
        throw std::bad_alloc();
    TextEncoding read;
    std::optional<QString> text = real_.readText(path, &read);
    // Asked only once the real read has succeeded, so the skip of a TornRead fault counts
    // successful reads. The caller gets the text from before the append, while the file on disk
    // has already grown.
    if (text && fails(Op::TornRead, path)) {
        // What was read is all the file held so far; the editor's save then writes the rest, in
        // the file's own form.
        QFile file(nativePath(path));
        // These bytes land behind text that is already in the file, where a byte-order mark has no
        // place.
        read.byteOrderMark = false;
        const std::optional<QByteArray> rest = encodeSimulatorText(u"\r\n", read);
        if (rest && file.open(QIODevice::Append))
            file.write(*rest);
    }
    if (text && encoding)
        *encoding = read;
    return text;
}

bool FaultyFileSystem::writeText(const QString& path, QStringView text, TextEncoding encoding) {
    asked(path);

    if (fails(Op::Write, path)) {
        // Half the text is staged in the destination's folder and thrown away at once, through
        // real_ so that no Stage fault or noted path comes of it. The destination itself is not
        // touched.
        const QString folder = QFileInfo(nativePath(path)).absolutePath();
        if (const std::optional<QString> staged =
                real_.stageText(folder, firstHalf(text), encoding))
            real_.discardStaged(*staged);
        return false;
    }
    return real_.writeText(path, text, encoding);
}

// stagePieces is left to the base, which joins the pieces and comes here: a Stage fault meets
// both.
std::optional<QString> FaultyFileSystem::stageText(const QString& folder, QStringView text,
                                                   TextEncoding encoding) {
    asked(folder);
    if (fails(Op::Stage, folder)) {
        if (const std::optional<QString> staged =
                real_.stageText(folder, firstHalf(text), encoding)) {
            // Locked only now, after the disk work, because fails has already released the mutex
            // and other threads may be adding leftovers.
            std::lock_guard lock(mutex_);
            leftovers_.append(*staged);
        }
        return std::nullopt;
    }
    return real_.stageText(folder, text, encoding);
}

bool FaultyFileSystem::commitStaged(const QString& staged, const QString& path) {
    asked(path);

    if (fails(Op::Commit, path)) {
        real_.discardStaged(staged);
        return false;
    }
    return real_.commitStaged(staged, path);
}

void FaultyFileSystem::discardStaged(const QString& staged) {
    real_.discardStaged(staged);
}

bool FaultyFileSystem::writeLog(const QString& path, QStringView text) {
    return real_.writeLog(path, text);
}

std::optional<QStringList> FaultyFileSystem::subFolders(const QString& path) {
    asked(path);

    if (fails(Op::ListFolders, path))
        return std::nullopt;
    return real_.subFolders(path);
}

std::optional<QStringList> FaultyFileSystem::files(const QString& path) {
    asked(path);

    if (fails(Op::ListFiles, path))
        return std::nullopt;
    return real_.files(path);
}

QStringList FaultyFileSystem::unlistedFiles(const QString& path) {
    asked(path);

    return real_.unlistedFiles(path);
}

bool FaultyFileSystem::isLink(const QString& path) {
    asked(path);

    return real_.isLink(path);
}

bool FaultyFileSystem::syncToDisk(const QStringList& paths) {
    bool failed = false;
    for (const QString& path : paths) {
        asked(path);
        happen(Op::Sync, path, false);
        // fails comes before failed so that it runs for each path even after one has failed. With
        // a skip of 1 on "*" and three paths, the first passes and the other two fail, adding 2 to
        // failures_. The other way round, the third would never be counted.
        failed = fails(Op::Sync, path) || failed;
    }
    // The real sync runs whatever the faults decided; they only turn its answer into a failure.
    return real_.syncToDisk(paths) && !failed;
}

FileSystem::LockOutcome FaultyFileSystem::lock(const QString& path) {
    asked(path);

    return real_.lock(path);
}

std::optional<FileStamp> FaultyFileSystem::stamp(const QString& path, FileIdentity* identity) {
    asked(path);

    return real_.stamp(path, identity);
}

bool FaultyFileSystem::folderExists(const QString& path) {
    asked(path);

    return real_.folderExists(path);
}

FileSystem::Entry FaultyFileSystem::entryAt(const QString& path) {
    asked(path);
    return real_.entryAt(path);
}

bool FaultyFileSystem::fileExists(const QString& path) {
    asked(path);

    return real_.fileExists(path);
}

bool FaultyFileSystem::createFolder(const QString& path) {
    asked(path);

    if (fails(Op::CreateFolder, path))
        return false;
    if (fails(Op::RaceToCreate, path)) {
        real_.createFolder(path);
        return false;
    }
    return real_.createFolder(path);
}

bool FaultyFileSystem::deleteFile(const QString& path) {
    asked(path);

    if (fails(Op::Delete, path))
        return false;
    return real_.deleteFile(path);
}

bool FaultyFileSystem::replaceFile(const QString& from, const QString& to) {
    asked(from);
    asked(to);

    // The action comes before the fault check, so it takes place even when the call then fails,
    // and a fault it injects can hit this very call. The later action runs whether or not the real
    // rename worked, but not after an injected failure.
    happen(Op::Replace, to, false);
    if (fails(Op::Replace, to))
        return false;
    const bool replaced = real_.replaceFile(from, to);
    happen(Op::Replace, to, true);
    return replaced;
}

bool FaultyFileSystem::canReplace(const QString& path) {
    asked(path);

    if (fails(Op::CanReplace, path))
        return false;
    return real_.canReplace(path);
}

bool FaultyFileSystem::copyFile(const QString& from, const QString& to) {
    asked(from);
    asked(to);

    if (fails(Op::Copy, to))
        return false;
    return real_.copyFile(from, to);
}

bool FaultyFileSystem::keepFile(const QString& from, const QString& to) {
    asked(from);
    asked(to);

    happen(Op::Copy, to, false);
    if (fails(Op::Copy, to))
        return false;
    const bool kept = real_.keepFile(from, to);
    happen(Op::Copy, to, true);
    return kept;
}

std::optional<QString> FaultyFileSystem::stageKept(const QString& from, const QString& beside) {
    asked(from);
    asked(beside);

    // Copy faults are shared with copyFile and keepFile, so a skip counts matching calls of all
    // three together.
    if (fails(Op::Copy, beside))
        return std::nullopt;
    return real_.stageKept(from, beside);
}

bool FaultyFileSystem::renameFolder(const QString& from, const QString& to) {
    asked(from);
    asked(to);

    if (fails(Op::RenameFolder, to))
        return false;
    return real_.renameFolder(from, to);
}

bool FaultyFileSystem::removeFolder(const QString& path) {
    asked(path);

    if (fails(Op::RemoveFolder, path))
        return false;
    return real_.removeFolder(path);
}

} // namespace velmar::test
