#include "shop/data_file_check.h"

#include "engine/db_check.h"
#include "engine/db_database.h"
#include "engine/db_exception.h"
#include "engine/db_header.h"

#include <fstream>

bool isSoundDataFile(const std::string& path)
{
    dbHeader header{};
    std::ifstream in(path, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(&header), sizeof header) || header.initialised != 1)
        return false;
    in.close();
    try {
        dbDatabase check;
        if (!check.openFile(path.c_str()))
            return false;
        const bool sound = dbCheckDatabase(check).empty();
        check.closeFile();
        return sound;
    } catch (const dbException&) {
        return false;
    }
}
