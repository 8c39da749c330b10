/*
 * Formats benchmark results as a plain-text table. printResultTable finds the widest row label,
 * then builds each line from cell for every column and ratio of ours against each other column,
 * and printLine pads the cells into fixed-width, right-aligned columns. A column's missing text
 * overrides all of its cells, and a wrong flag blanks that row's ratios.
 */
#include "bench/result_table.h"

#include <algorithm>

namespace {

constexpr int kCellWidth = 14;

// A row has a number only when its column is not missing and the row is not flagged wrong.
bool hasValue(const ResultColumn& column, size_t row)
{
    return column.missing.empty() && !column.wrong[row];
}

std::string cell(const ResultColumn& column, size_t row)
{
    if (!column.missing.empty())
        return column.missing;
    if (column.wrong[row])
        return "wrong";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", column.values[row]);
    return text;
}

// Blank when either side lacks a value or the other's value is not positive, which avoids dividing
// by zero. For example, 12.0 over 8.0 prints "1.50".
std::string ratio(const ResultColumn& ours, const ResultColumn& other, size_t row)
{
    if (!hasValue(ours, row) || !hasValue(other, row) || other.values[row] <= 0)
        return "";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", ours.values[row] / other.values[row]);
    return text;
}

// The label left-aligned, the cells right-aligned, no trailing blanks.
void printLine(std::FILE* out, int labelWidth, const std::string& label, const std::vector<std::string>& cells)
{
    std::string line = label;
    line.resize(size_t(labelWidth), ' ');
    for (const std::string& text : cells)
        line += std::string(2 + size_t(std::max(0, kCellWidth - int(text.size()))), ' ') + text;
    line.erase(line.find_last_not_of(' ') + 1);
    std::fprintf(out, "%s\n", line.c_str());
}

} // namespace

void printResultTable(std::FILE* out, std::span<const std::string> rowLabels, const ResultColumn& ours,
                      std::span<const ResultColumn> others)
{
    // The width starts at 8, which is the length of the heading label "workload".
    int labelWidth = 8;
    for (const std::string& label : rowLabels)
        labelWidth = std::max(labelWidth, int(label.size()));
    std::vector<std::string> heading{ours.name};
    for (const ResultColumn& other : others)
        heading.push_back(other.name);
    for (const ResultColumn& other : others)
        heading.push_back(ours.name + "/" + other.name);
    printLine(out, labelWidth, "workload", heading);
    for (size_t row = 0; row < rowLabels.size(); ++row) {
        std::vector<std::string> cells{cell(ours, row)};
        for (const ResultColumn& other : others)
            cells.push_back(cell(other, row));
        for (const ResultColumn& other : others)
            cells.push_back(ratio(ours, other, row));
        printLine(out, labelWidth, rowLabels[row], cells);
    }
}
