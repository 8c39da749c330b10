// The program's start: opens the shop's database in the working directory.
#include "engine/mapped_file.h"

#include <cstdio>

int main()
{
    dbMappedFile file;
    if (int rc = file.open("Tessivar.zor", false, 1 << 20)) {
        char text[256];
        std::fprintf(stderr, "%s\n", dbMappedFile::errorText(rc, text, sizeof text));
        return 1;
    }
    return 0;
}
