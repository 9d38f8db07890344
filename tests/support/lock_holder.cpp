// Takes the installation's lock as Velmar takes it, says "held" on standard output and holds it
// until it is killed or its standard input ends: another user's Velmar, for the tests that need
// one.
//
// Usage: lock_holder LOCK_FILE

#include "catalogue/local_file_system.h"

#include <QFile>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    velmar::LocalFileSystem fs;
    const velmar::FileSystem::LockOutcome held = fs.lock(QFile::decodeName(argv[1]));
    if (!held.lock)
        return 1;
    std::puts("held");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    return 0;
}
