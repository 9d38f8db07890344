#include "check/route_backup.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "catalogue/worker_threads.h"

#include <algorithm>
#include <tuple>
#include <utility>
#include <vector>

namespace velmar {

using namespace Qt::StringLiterals;

namespace {

// A name of a set's list that a restore may write to: a name as the work folder holds it, a world
// file or tsection.dat or the track database, or an override under Openrails, never a path that
// climbs out of the route.
bool listableName(const QString& name) {
    const QStringList parts = name.split(u'\\');
    if (name.contains(u'/') || parts.size() > 2 || FileSystem::isStagedName(parts.last()))
        return false;
    if (parts.size() == 2 && !InstallLayout::isOpenRailsOverride(name))
        return false;
    return std::none_of(parts.begin(), parts.end(), [](const QString& part) {
        return part.isEmpty() || part == u"." || part == u"..";
    });
}

// The list as a set keeps it: the route it belongs to and, for each file, what was hashed of the
// route file that the set keeps. An Update's hash is the manifest's, of the text as the pass read
// it, so that the backup costs no second read of the route; with the size in bytes, a file of the
// set that differs from it is one that would not read as the route did. A restore's set says so,
// for the question before the next restore to name what it undoes.
QString listText(const QString& folder, const QList<RouteBackup::KeptFile>& files, bool byRestore) {
    QJsonArray entries;
    for (const RouteBackup::KeptFile& file : files) {
        entries.append(QJsonObject{{u"name"_s, file.name},
                                   {u"size"_s, QString::number(file.size)},
                                   {u"hash"_s, QString::fromLatin1(file.hash.toHex())}});
    }
    QJsonObject list{{u"route"_s, folder}, {u"files"_s, entries}};
    if (byRestore)
        list.insert(u"by"_s, u"restore"_s);
    return QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Indented));
}

struct Listed {
    QList<RouteBackup::KeptFile> files;
    bool byRestore = false;
};

// The hash is the manifest's, of the text as the pass read it, so that the backup costs no second
// read of the route at Update. Nothing when the manifest lacks a file.
std::optional<QList<RouteBackup::KeptFile>> listedFrom(const QStringList& files,
                                                       const PassManifest& manifest) {
    const QHash<QString, const PassManifest::Waiting*> recorded = manifest.byName();
    QList<RouteBackup::KeptFile> listed;
    for (const QString& name : files) {
        const PassManifest::Waiting* waiting = recorded.value(name);
        if (!waiting)
            return std::nullopt;
        listed.append({name, waiting->source.size, waiting->sourceHash});
    }
    return listed;
}

std::optional<Listed> listFrom(const QString& text) {
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isObject() || !document.object().value(u"files"_s).isArray())
        return std::nullopt;
    Listed listed;
    listed.byRestore = document.object().value(u"by"_s).toString() == u"restore";
    for (const QJsonValue& value : document.object().value(u"files"_s).toArray()) {
        const QJsonObject entry = value.toObject();
        RouteBackup::KeptFile file;
        bool sizeRead = false;
        file.name = entry.value(u"name"_s).toString();
        file.size = entry.value(u"size"_s).toString().toLongLong(&sizeRead);
        const QString hex = entry.value(u"hash"_s).toString();
        file.hash = QByteArray::fromHex(hex.toLatin1());
        if (!sizeRead || !listableName(file.name) || hex.isEmpty() ||
            file.hash.toHex() != hex.toLatin1())
            return std::nullopt;
        listed.files.append(file);
    }
    if (listed.files.isEmpty())
        return std::nullopt;
    return listed;
}

// Reading and hashing every file of a set, and of the route, is most of a restore's work: on
// several threads, as Update compares its files.
unsigned fileThreads() {
    return std::min(ThreadBudget::processors().limit(), 8u);
}

const QString setAsideMark = u".set-aside"_s;

// A free name beside `path` for what is set aside there, within the 255 bytes that a file name
// may take.
QString asideName(FileSystem& fs, const QString& path) {
    QString base = path;
    while (base.sliced(base.lastIndexOf(u'\\') + 1).toUtf8().size() + setAsideMark.size() + 4 > 255)
        base.chop(1);
    QString aside = base + setAsideMark;
    for (int n = 2; fs.folderExists(aside) || fs.fileExists(aside) || fs.isLink(aside); ++n)
        aside = base + setAsideMark + u'-' + QString::number(n);
    return aside;
}

QString aboutSet(const QString& folder, const QString& what) {
    return u"The backup of routes\\"_s + folder + u' ' + what + u", nothing was restored"_s;
}

} // namespace

RouteBackup::RouteBackup(FileSystem& fs, const InstallLayout& layout, QString folder)
    : fs_(fs), layout_(layout), folder_(std::move(folder)) {}

bool RouteBackup::usable() {
    return !folder_.isEmpty() && !folder_.contains(u'\\') && !folder_.contains(u'/') &&
           folder_ != u".." && folder_ != u"." && !fs_.isLink(layout_.kelvaneFolder()) &&
           !fs_.isLink(layout_.backupFolder()) && !fs_.isLink(layout_.newBackupFolder()) &&
           !fs_.isLink(layout_.oldBackupFolder());
}

QString RouteBackup::set() const {
    return layout_.backupSet(folder_);
}

bool RouteBackup::whole(const QString& set) {
    return fs_.folderExists(set) && (fs_.fileExists(InstallLayout::backupList(set)) ||
                                     fs_.fileExists(InstallLayout::backupWholeMark(set)));
}

// A set given up exists only while a finished Update's new set takes the name: killed between
// the two renames, the new set is the one to keep. False when a set given up stays, which would
// block the next rotation.
bool RouteBackup::settle() {
    if (!usable())
        return false;
    const QString current = set();
    // Killed between its two renames, a Velmar before this one left its set given up, and its
    // new set if it was whole, beside the set's name.
    const QString formerOld = layout_.formerOldBackupSet(folder_);
    if (!fs_.folderExists(current) && formerSet(formerOld, u".old")) {
        const QString formerNew = layout_.formerNewBackupSet(folder_);
        const bool newer = formerSet(formerNew, u".new") && whole(formerNew);
        if (fs_.renameFolder(newer ? formerNew : formerOld, current) && newer)
            fs_.removeFolder(formerOld);
    }
    const QString old = layout_.oldBackupSet(folder_);
    if (!fs_.folderExists(old))
        return true;
    if (!fs_.folderExists(current)) {
        const QString next = layout_.newBackupSet(folder_);
        fs_.renameFolder(whole(next) ? next : old, current);
    }
    return fs_.folderExists(current) && (!fs_.folderExists(old) || fs_.removeFolder(old));
}

bool RouteBackup::keep(const QString& name, const QString& copy, const FileStamp& stamp,
                       KeptFiles& kept) {
    const QString route = layout_.updateTarget(folder_, name);
    FileIdentity before;
    const std::optional<FileStamp> was = fs_.stamp(route, &before);
    if (!fs_.keepFile(route, copy))
        return false;
    // A save while it was kept, in place or as a new file renamed over it, would leave the set
    // holding what nobody checked: such a file is not kept as known.
    FileIdentity after;
    if (was == stamp && fs_.stamp(route, &after) == stamp && after == before)
        kept.insert(name, {stamp, before});
    return true;
}

bool RouteBackup::writeNew(const QStringList& files, const PassManifest& manifest, bool resume,
                           KeptFiles& kept, const std::function<void(qsizetype)>& copied) {
    // Nothing is removed or written through a link out of the installation.
    if (!usable())
        return false;
    const QHash<QString, const PassManifest::Waiting*> recorded = manifest.byName();
    if (resume && (adoptFormerNewSet(), whole(layout_.newBackupSet(folder_)))) {
        // The set holds what the route held as its Update began, which is what the files still to
        // be moved were checked to hold.
        for (const QString& name : files) {
            const PassManifest::Waiting* waiting = recorded.value(name);
            FileIdentity identity;
            if (waiting &&
                fs_.stamp(layout_.updateTarget(folder_, name), &identity) == waiting->source)
                kept.insert(name, {waiting->source, identity});
        }
        return true;
    }
    const std::optional<QList<KeptFile>> listed = listedFrom(files, manifest);
    if (!listed)
        return false;
    return writeSet(
        *listed, false,
        [&](const KeptFile& file, const QString& copy) {
            return keep(file.name, copy, recorded.value(file.name)->source, kept);
        },
        copied);
}

bool RouteBackup::writeNewOfRoute(const QStringList& files, bool resume,
                                  const std::function<void(qsizetype)>& copied) {
    if (!usable())
        return false;
    if (resume && whole(layout_.newBackupSet(folder_)))
        return true;
    QList<KeptFile> kept(files.size());
    std::vector<char> read(std::size_t(files.size()), 0);
    KeptFile* const hashed = kept.data();
    runEach(std::size_t(files.size()), fileThreads(), [&](std::size_t item) {
        const QString& name = files.at(qsizetype(item));
        const QString target = layout_.updateTarget(folder_, name);
        const std::optional<FileStamp> stamp = fs_.stamp(target);
        const std::optional<QString> text = stamp ? fs_.readText(target) : std::nullopt;
        if (!text)
            return;
        hashed[item] = {name, stamp->size, contentHash(*text)};
        read[item] = 1;
    });
    if (std::find(read.begin(), read.end(), 0) != read.end())
        return false;
    return writeSet(
        kept, true,
        [this](const KeptFile& file, const QString& copy) {
            return fs_.keepFile(layout_.updateTarget(folder_, file.name), copy);
        },
        copied);
}

bool RouteBackup::writeSet(const QList<KeptFile>& files, bool byRestore, const KeepOne& keepOne,
                           const std::function<void(qsizetype)>& copied) {
    const QString set = layout_.newBackupSet(folder_);
    if (fs_.folderExists(set) && !fs_.removeFolder(set))
        return false;
    const QString backup = layout_.newBackupFolder();
    if (!fs_.folderExists(backup) && !fs_.createFolder(backup))
        return false;
    const QString world = InstallLayout::backupWorld(set);
    if (!fs_.createFolder(set) || !fs_.createFolder(world))
        return false;
    QStringList written{set, world, backup};
    const QString overrides = InstallLayout::overridesIn(world);
    if (std::any_of(files.begin(), files.end(), [](const KeptFile& file) {
            return InstallLayout::isOpenRailsOverride(file.name);
        })) {
        if (!fs_.createFolder(overrides))
            return false;
        written.append(overrides);
    }
    const qsizetype firstCopy = written.size();
    for (const KeptFile& file : files) {
        const QString copy = layout_.backupFile(set, file.name);
        if (!keepOne(file, copy))
            return false;
        written.append(copy);
        if (copied)
            copied(written.size() - firstCopy);
    }
    const QString list = InstallLayout::backupList(set);
    return fs_.syncToDisk(written) && fs_.writeText(list, listText(folder_, files, byRestore)) &&
           fs_.syncToDisk({list, set});
}

bool RouteBackup::keepAgain(const QString& name, const FileStamp& stamp, const QByteArray& hash,
                            KeptFiles& kept) {
    const QString set = layout_.newBackupSet(folder_);
    const QString list = InstallLayout::backupList(set);
    const std::optional<QString> text = fs_.readText(list);
    std::optional<Listed> listed = text ? listFrom(*text) : std::nullopt;
    if (!listed)
        return false;
    // Kept beside the file it replaces first, so that the set never lacks it.
    const QString copy = InstallLayout::backupFile(set, name);
    const QString folder = copy.first(copy.lastIndexOf(u'\\'));
    const QString staged = folder + u"\\.velmar-kept.part"_s;
    if (fs_.fileExists(staged) && !fs_.deleteFile(staged))
        return false;
    kept.remove(name);
    if (!keep(name, staged, stamp, kept) || !kept.contains(name) ||
        !fs_.replaceFile(staged, copy)) {
        kept.remove(name);
        if (fs_.fileExists(staged))
            fs_.deleteFile(staged);
        return false;
    }
    // Two names of one file, as after a save in place, both stay through a rename.
    if (fs_.fileExists(staged))
        fs_.deleteFile(staged);
    const auto entry = std::find_if(listed->files.begin(), listed->files.end(),
                                    [&name](const KeptFile& file) { return file.name == name; });
    if (entry != listed->files.end())
        *entry = {name, stamp.size, hash};
    else
        listed->files.append({name, stamp.size, hash});
    return fs_.syncToDisk({copy, folder}) &&
           fs_.writeText(list, listText(folder_, listed->files, listed->byRestore)) &&
           fs_.syncToDisk({list, set});
}

bool RouteBackup::madeByRestore(const QString& set) {
    const std::optional<QString> text = fs_.readText(InstallLayout::backupList(set));
    const std::optional<Listed> listed = text ? listFrom(*text) : std::nullopt;
    return listed && listed->byRestore;
}

void RouteBackup::discardNew() {
    const QString set = layout_.newBackupSet(folder_);
    if (fs_.folderExists(set))
        fs_.removeFolder(set);
}

bool RouteBackup::promoteNew() {
    const QString current = set();
    const QString next = layout_.newBackupSet(folder_);
    if (!whole(next))
        return false;
    const QString sets = layout_.backupFolder();
    const QString givenUp = layout_.oldBackupFolder();
    if (!fs_.folderExists(sets) && !fs_.createFolder(sets))
        return false;
    if (fs_.folderExists(current) && ((!fs_.folderExists(givenUp) && !fs_.createFolder(givenUp)) ||
                                      !fs_.renameFolder(current, layout_.oldBackupSet(folder_))))
        return false;
    if (!fs_.renameFolder(next, current))
        return false;
    fs_.syncToDisk({sets, layout_.newBackupFolder(), givenUp});
    settle();
    return true;
}

QStringList RouteBackup::heldFiles(const QString& set) {
    QStringList names;
    if (const std::optional<QStringList> top = fs_.files(set)) {
        for (const QString& name : *top) {
            if (InstallLayout::inRouteFolder(name))
                names.append(name);
        }
    }
    const QString world = InstallLayout::backupWorld(set);
    if (fs_.folderExists(world)) {
        if (const std::optional<QStringList> files = fs_.files(world)) {
            // A file kept again and cut short there is none of the set's.
            for (const QString& name : *files) {
                if (!FileSystem::isStagedName(name))
                    names.append(name);
            }
        }
    }
    const QString overrides = InstallLayout::overridesIn(world);
    if (fs_.folderExists(overrides)) {
        if (const std::optional<QStringList> more = fs_.files(overrides)) {
            for (const QString& name : *more)
                names.append(InstallLayout::overrideName(name));
        }
    }
    return names;
}

// By the list's hashes of what the route held; a set of an older Velmar, without one, by its files.
bool RouteBackup::routeMovedFrom(const QString& set) {
    const std::optional<QString> text = fs_.readText(InstallLayout::backupList(set));
    if (const std::optional<Listed> listed = text ? listFrom(*text) : std::nullopt) {
        return std::any_of(listed->files.begin(), listed->files.end(), [&](const KeptFile& file) {
            const std::optional<QString> now =
                fs_.readText(layout_.updateTarget(folder_, file.name));
            return !now || contentHash(*now) != file.hash;
        });
    }
    const QStringList names = heldFiles(set);
    return std::any_of(names.begin(), names.end(), [&](const QString& name) {
        const std::optional<QString> kept = fs_.readText(InstallLayout::backupFile(set, name));
        return !kept || kept != fs_.readText(layout_.updateTarget(folder_, name));
    });
}

bool RouteBackup::formerSet(const QString& path, QStringView suffix) {
    return fs_.folderExists(path) && !fs_.isLink(path) &&
           !fs_.fileExists(InstallLayout::backupList(path)) &&
           !fs_.folderExists(layout_.routeFolder(folder_ + suffix.toString()));
}

// Only an Update cut short, which a note names, still needs the set it wrote: any other that a
// Velmar before this one left beside the set moved nothing, and is left as it is.
void RouteBackup::adoptFormerNewSet() {
    const QString former = layout_.formerNewBackupSet(folder_);
    const QString next = layout_.newBackupSet(folder_);
    const QString parent = layout_.newBackupFolder();
    if (formerSet(former, u".new") && !fs_.folderExists(next) &&
        (fs_.folderExists(parent) || fs_.createFolder(parent)))
        fs_.renameFolder(former, next);
}

bool RouteBackup::concludeCutShortUpdate() {
    if (!settle())
        return false;
    adoptFormerNewSet();
    const QString next = layout_.newBackupSet(folder_);
    if (!whole(next))
        return true;
    if (routeMovedFrom(next))
        return promoteNew();
    fs_.removeFolder(next);
    return true;
}

bool RouteBackup::removeRestoreLeftovers(const QStringList& folders) {
    bool removed = true;
    for (const QString& folder : folders) {
        const std::optional<QStringList> names = fs_.files(folder);
        if (!names) {
            removed = false;
            continue;
        }
        for (const QString& name : *names) {
            if (FileSystem::isStagedName(name))
                removed = fs_.deleteFile(folder + u'\\' + name) && removed;
        }
    }
    return removed;
}

QStringList RouteBackup::setAsideLeftovers(FileSystem& fs, const InstallLayout& layout) {
    QStringList lines;
    const QString kelvane = layout.kelvaneFolder();
    const auto setAside = [&](const QString& path) {
        if (fs.replaceFile(path, asideName(fs, path)))
            lines.append(u"Set aside Kelvane"_s + path.sliced(kelvane.size()) +
                         u", which is no backup set"_s);
    };
    // Kelvane\backup itself a link stops every Update and restore, as it did before.
    for (const QString& sets :
         {layout.backupFolder(), layout.newBackupFolder(), layout.oldBackupFolder()}) {
        if (fs.isLink(sets)) {
            if (sets != layout.backupFolder())
                setAside(sets);
            continue;
        }
        if (fs.fileExists(sets)) {
            setAside(sets);
            continue;
        }
        if (!fs.folderExists(sets))
            continue;
        QStringList leftovers = fs.files(sets).value_or(QStringList());
        for (const QString& name : fs.subFolders(sets).value_or(QStringList())) {
            if (fs.isLink(sets + u'\\' + name))
                leftovers.append(name);
        }
        for (const QString& name : std::as_const(leftovers)) {
            if (!name.contains(setAsideMark))
                setAside(sets + u'\\' + name);
        }
    }
    return lines;
}

QByteArray RouteBackup::identity() {
    const QString list = InstallLayout::backupList(set());
    const std::optional<QString> text =
        fs_.entryAt(list) == FileSystem::Entry::File ? fs_.readText(list) : std::nullopt;
    return text && listFrom(*text) ? contentHash(*text) : QByteArray();
}

RouteBackup::Checked RouteBackup::checkSet() {
    using Entry = FileSystem::Entry;
    Checked checked;
    const QString set = this->set();
    const QString list = InstallLayout::backupList(set);
    const std::optional<QString> text =
        fs_.entryAt(set) == Entry::Folder && fs_.entryAt(list) == Entry::File ? fs_.readText(list)
                                                                              : std::nullopt;
    const std::optional<Listed> listed = text ? listFrom(*text) : std::nullopt;
    if (!listed) {
        checked.problems.append(aboutSet(folder_, u"has no list of its files that can be read"_s));
        return checked;
    }
    checked.identity = contentHash(*text);
    checked.byRestore = listed->byRestore;
    for (const KeptFile& file : listed->files)
        checked.names.append(file.name);
    // A link in place of a folder of the set would lead every file under it elsewhere.
    const QString world = InstallLayout::backupWorld(set);
    const auto inWorld = [](const QString& name) { return !InstallLayout::inRouteFolder(name); };
    for (const auto& [folder, label, used] :
         {std::tuple{world, u"World"_s,
                     std::any_of(checked.names.begin(), checked.names.end(), inWorld)},
          std::tuple{InstallLayout::overridesIn(world), u"World\\Openrails"_s,
                     std::any_of(checked.names.begin(), checked.names.end(),
                                 InstallLayout::isOpenRailsOverride)}}) {
        if (used && fs_.entryAt(folder) == Entry::Link) {
            checked.problems.append(aboutSet(folder_, u"has a link in place of "_s + label));
            return checked;
        }
    }
    QStringList problems(listed->files.size());
    // Each thread writes its own items, through storage that no detach moves meanwhile.
    QString* const found = problems.data();
    runEach(std::size_t(listed->files.size()), fileThreads(), [&](std::size_t item) {
        const KeptFile& file = listed->files.at(qsizetype(item));
        const QString path = InstallLayout::backupFile(set, file.name);
        const QString label = InstallLayout::backupFileLabel(file.name);
        QString& problem = found[item];
        switch (fs_.entryAt(path)) {
        case Entry::Missing:
            problem = u"lacks "_s + label;
            return;
        case Entry::Link:
            problem = u"has a link in place of "_s + label;
            return;
        case Entry::Folder:
            problem = u"has a folder in place of "_s + label;
            return;
        case Entry::Other:
            problem = u"has a pipe or a device in place of "_s + label;
            return;
        case Entry::File:
            break;
        }
        const std::optional<FileStamp> stamp = fs_.stamp(path);
        const std::optional<QString> kept =
            stamp && stamp->size == file.size ? fs_.readText(path) : std::nullopt;
        if (!kept || contentHash(*kept) != file.hash)
            problem = u"has a changed "_s + label;
    });
    for (const QString& problem : std::as_const(problems)) {
        if (!problem.isEmpty())
            checked.problems.append(aboutSet(folder_, problem));
    }
    return checked;
}

} // namespace velmar
