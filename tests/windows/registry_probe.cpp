// Reads the simulator's registry value the way the Windows build does and prints the root that
// Velmar would take from it, so that the registry code can be checked under Wine on a machine
// without Windows. Prints the root's bytes as they are, then a line feed, and exits 0; prints
// "NOT FOUND" and exits 3 when the key or the value cannot be read.

#include "catalogue/windows_registry.h"

#include <cstdio>
#include <fcntl.h>
#include <io.h>

int main() {
    // Bytes out as they are: text mode would turn a line feed into CR LF and stop at a ^Z.
    _setmode(_fileno(stdout), _O_BINARY);
    const std::optional<std::string> data = velmar::readSimulatorPathValue();
    if (!data) {
        std::fputs("NOT FOUND\n", stdout);
        return 3;
    }
    const std::string root = velmar::registryStringBytes(*data);
    std::fwrite(root.data(), 1, root.size(), stdout);
    std::fputc('\n', stdout);
    return 0;
}
