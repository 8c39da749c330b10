#pragma once

#include <cstdio>
#include <span>
#include <string>
#include <vector>

// One backend's column of the result table: a value per row, or the reason it has none.
struct ResultColumn
{
    std::string name;
    std::string missing;        // when not empty, shown in every cell of the column ("not built yet", "failed")
    std::vector<double> values; // one per row
    std::vector<bool> wrong;    // one per row: a result that failed its check shows "wrong" and has no ratio
};

// Prints the table: one line per row label; columns: ours, each other backend, then ours/other for each other
// backend (blank where either side has no sound value). Lower is better in every row, so a ratio below 1 means
// ours wins. REQUIRES: every column that is not missing has a value and a wrong flag per row.
void printResultTable(std::FILE* out, std::span<const std::string> rowLabels, const ResultColumn& ours,
                      std::span<const ResultColumn> others);
