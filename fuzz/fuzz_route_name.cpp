// The display name of a route, straight from its route file and through the route listing.
//
// Input: byte 0 the form of the text (see fuzz_input.h), the rest the route file's text.

#include "fuzz_input.h"

#include "catalogue/file_system.h"
#include "catalogue/route_list.h"

using namespace velmar;
using namespace velmar::fuzz;
using namespace Qt::StringLiterals;

namespace {

// An installation of one route folder whose route file is the input; nothing can be written.
class OneRoute final : public FileSystem {
public:
    explicit OneRoute(const QString& routeFile) : routeFile_(routeFile) {}

    // Answers for one path only, spelled out in full, so it must agree with the root passed to
    // InstallLayout, the folder from subFolders and the file name from files. An empty route file
    // is reported as unreadable, and the encoding is set only on success and only if the caller
    // asked for it.
    std::optional<QString> readText(const QString& path, TextEncoding* encoding) override {
        if (path == u"C:\\MSTS\\routes\\R\\r.trk"_s && !routeFile_.isEmpty()) {
            if (encoding)
                *encoding = TextEncoding::simulator();
            return routeFile_;
        }
        return std::nullopt;
    }
    bool writeText(const QString&, QStringView, TextEncoding) override { return false; }
    std::optional<QString> stageText(const QString&, QStringView, TextEncoding) override {
        return {};
    }
    bool commitStaged(const QString&, const QString&) override { return false; }
    void discardStaged(const QString&) override {}
    bool writeLog(const QString&, QStringView) override { return false; }
    // Only the routes folder under the root has a listing; every other path gives nullopt, which
    // is a failed listing and not an empty one.
    std::optional<QStringList> subFolders(const QString& path) override {
        if (path == u"C:\\MSTS\\routes"_s)
            return QStringList{u"R"_s};
        return std::nullopt;
    }
    // notes.txt stands before r.trk and cannot be read, so a listing that simply took the first
    // file would find no name.
    std::optional<QStringList> files(const QString& path) override {
        if (path == u"C:\\MSTS\\routes\\R"_s)
            return QStringList{u"notes.txt"_s, u"r.trk"_s};
        return std::nullopt;
    }
    QStringList unlistedFiles(const QString&) override { return {}; }
    bool isLink(const QString&) override { return false; }
    bool syncToDisk(const QStringList&) override { return false; }
    LockOutcome lock(const QString&) override { return {}; }
    std::optional<FileStamp> stamp(const QString&, FileIdentity*) override { return {}; }
    bool folderExists(const QString&) override { return false; }
    bool fileExists(const QString&) override { return false; }
    bool createFolder(const QString&) override { return false; }
    bool deleteFile(const QString&) override { return false; }
    bool replaceFile(const QString&, const QString&) override { return false; }
    bool canReplace(const QString&) override { return false; }
    bool copyFile(const QString&, const QString&) override { return false; }
    std::optional<QString> stageKept(const QString&, const QString&) override { return {}; }
    bool renameFolder(const QString&, const QString&) override { return false; }
    bool removeFolder(const QString&) override { return false; }

private:
    QString routeFile_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // To libFuzzer, -1 means that the input is not added to the corpus; 0 accepts it.
    if (size > maxInput)
        return -1;
    // The form byte must exist before data[0] is read. An input of that byte alone goes on, with
    // an empty text.
    if (size == 0)
        return 0;
    const QString text = textOf(data[0], data + 1, size - 1);

    const std::optional<QString> name = routeDisplayName(text);
    if (!containsKeyword(text, u"Name"))
        FUZZ_CHECK(!name);
    if (name) {
        FUZZ_CHECK(!name->contains(u'"'));
        FUZZ_CHECK(!name->startsWith(u' ') && !name->endsWith(u' '));
        // Strictly shorter, because the text also holds the keyword that introduces the name.
        FUZZ_CHECK(name->size() < text.size());
    }

    // The listing shows what the route file names, or leaves out a route whose file names
    // nothing and says so; it never stops there.
    OneRoute fs(text);
    const RouteListing listing = listRoutes(fs, InstallLayout(u"C:\\MSTS"_s));
    FUZZ_CHECK(listing.complete);
    // readText refuses an empty file, so the listing has no name to show for it, whatever
    // routeDisplayName gives for an empty text.
    const std::optional<QString> listed = text.isEmpty() ? std::nullopt : name;
    if (listed) {
        // A name that is present but empty still counts as listed: the test is on the optional,
        // not on its length.
        const QList<RouteFolder> expected = {{*listed, u"R"_s}};
        FUZZ_CHECK(listing.routes == expected);
        FUZZ_CHECK(listing.unreadable.isEmpty());
    } else {
        FUZZ_CHECK(listing.routes.isEmpty());
        // Exactly one entry, since the installation has a single route folder.
        FUZZ_CHECK(listing.unreadable.size() == 1);
    }

    // If the text gives "Old Line", its upper-cased form must give "OLD LINE". Other texts are
    // left out because upper-casing can change their length, as when "ß" becomes "SS".
    if (isAscii(text)) {
        const std::optional<QString> upper = routeDisplayName(text.toUpper());
        FUZZ_CHECK(upper.has_value() == name.has_value());
        if (name)
            FUZZ_CHECK(*upper == name->toUpper());
    }
    return 0;
}
