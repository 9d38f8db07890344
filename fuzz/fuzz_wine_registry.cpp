// A Wine prefix's system.reg, read for the simulator's install path.
//
// Input: the file's bytes, read as UTF-8 the way the lookup reads the file. Besides the two
// keys the lookup asks for, a short key "K" lets the fuzzer build keys and values of its own
// without spelling the long key first.

#include "fuzz_input.h"

#include "catalogue/installation.h"
#include "catalogue/wine_registry.h"

#include <iterator>

using namespace velmar;
using namespace velmar::fuzz;

namespace {

struct Query {
    QStringView key;
    QStringView value;
};

constexpr Query queries[] = {
    {u"Software\\Wow6432Node\\Microsoft\\Microsoft Games\\Train Simulator\\1.0", u"Path"},
    {u"Software\\Microsoft\\Microsoft Games\\Train Simulator\\1.0", u"Path"},
    {u"K", u"Path"},
    {u"K", u""}, // "@", the default value
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > maxInput)
        return -1;
    const QString text = utf8Text(data, size);

    for (const Query& query : queries) {
        const std::optional<QByteArray> found = wineRegistryValue(text, query.key, query.value);
        // Keys and value names compare without regard to letter case.
        const std::optional<QByteArray> otherCase = wineRegistryValue(
            text, query.key.toString().toUpper(), query.value.toString().toLower());
        FUZZ_CHECK(found == otherCase);
        if (found)
            (void)rootFromRegistryData(*found);
    }
    return 0;
}
