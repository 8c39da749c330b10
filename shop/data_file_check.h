#pragma once

#include <string>

// Whether the file at path is a laid-out data file that opens and passes the consistency checker: how a restore
// tells a sound archive from a damaged one. An empty or never laid-out file is not one (the open would lay it out
// as a new database). Opens the file on its own, apart from the program's database.
bool isSoundDataFile(const std::string& path);

// Whether the file at path exists and holds no database yet: no bytes, only zeros, or a first layout cut short
// (dbIsFirstLayoutCutShort: the version words written, `initialised` still 0, the roots zero or as a first
// layout writes them) — the files the engine's open lays out anew. A database whose first words were lost is not
// one. Reads the file only.
bool holdsNoDatabase(const std::string& path);

// Whether the file at path exists and holds only zero bytes (or none). Reads the file only.
bool holdsOnlyZeros(const std::string& path);
