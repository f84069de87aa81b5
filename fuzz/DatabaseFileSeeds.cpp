// Writes the database fuzz target's seed files into the folder named by its
// argument.
#include <cstdio>

#include "SeedDatabases.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    WriteSeedDatabases(argv[1]);
    return 0;
}
