// The manifest a check pass leaves beside the work folder, as Update reads it back: a file the
// user can edit, so any text at all.
//
// Input: byte 0 the form of the text (see fuzz_input.h), the rest the manifest's text.

#include "fuzz_input.h"

#include "check/pass_manifest.h"

using namespace velmar;
using namespace velmar::fuzz;

namespace {

bool same(const std::optional<PassManifest>& a, const std::optional<PassManifest>& b) {
    if (a.has_value() != b.has_value())
        return false;
    if (!a)
        return true;
    if (a->routeFolder != b->routeFolder || a->dynamicOnly != b->dynamicOnly ||
        a->files.size() != b->files.size())
        return false;
    for (qsizetype i = 0; i < a->files.size(); ++i) {
        const PassManifest::Waiting& x = a->files[i];
        const PassManifest::Waiting& y = b->files[i];
        if (x.name != y.name || x.written != y.written || x.source != y.source ||
            x.sourceHash != y.sourceHash)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > maxInput)
        return -1;
    const QString text = textOf(data[0], data + 1, size - 1);

    const std::optional<PassManifest> read = PassManifest::fromText(text);
    FUZZ_CHECK(same(PassManifest::fromText(text), read));
    if (!read)
        return 0;

    // Only what Update can go by: every file named, once, with both hashes whole.
    const QByteArray hashOfNothing = contentHash(QStringView());
    const QHash<QString, const PassManifest::Waiting*> byName = read->byName();
    FUZZ_CHECK(byName.size() == read->files.size());
    for (const PassManifest::Waiting& file : read->files) {
        FUZZ_CHECK(!file.name.isEmpty());
        FUZZ_CHECK(byName.value(file.name) == &file);
        FUZZ_CHECK(file.written.size() == hashOfNothing.size());
        FUZZ_CHECK(file.sourceHash.size() == hashOfNothing.size());
    }

    // What was read is written back as a manifest that reads the same and writes the same.
    const QString written = read->toText();
    const std::optional<PassManifest> again = PassManifest::fromText(written);
    FUZZ_CHECK(same(again, read));
    FUZZ_CHECK(again->toText() == written);
    return 0;
}
