// zorvo-xls-reader: reads the first sheet of the old workbook on its standard input and says its cells on its
// standard output (platform/xls_wire.h). The library that reads the format can crash or run away on a damaged
// file, so it runs here, under limits of its own, and never in the program: a crash ends only this process.
// Usage: zorvo-xls-reader <columns>

#include "platform/xls_records.h"
#include "platform/xls_wire.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <freexl.h>
#include <new>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZORVO_ADDRESS_SANITIZER
#endif
#endif

namespace {

// A limit no higher than the one the child was started under: an account held lower stays lower.
void limit(int resource, rlim_t soft, rlim_t hard)
{
    rlimit bound{};
    if (getrlimit(resource, &bound) != 0)
        _exit(3);
    bound.rlim_max = std::min(bound.rlim_max, hard);
    bound.rlim_cur = std::min(bound.rlim_max, soft);
    if (setrlimit(resource, &bound) != 0)
        _exit(3);
}

// The child's own bounds, set before it reads a byte: what a damaged file makes the library take ends here.
void limitSelf()
{
#if !defined(__SANITIZE_ADDRESS__) && !defined(ZORVO_ADDRESS_SANITIZER)
    // A sanitizer's shadow memory is reserved address space: in such a build only the other limits hold.
    limit(RLIMIT_AS, xlsWire::kMemoryBytes, xlsWire::kMemoryBytes);
#endif
    limit(RLIMIT_CPU, xlsWire::kCpuSeconds, xlsWire::kCpuSeconds + 1); // SIGXCPU first, then SIGKILL
    limit(RLIMIT_CORE, 0, 0);
    limit(RLIMIT_FSIZE, 0, 0);
    close_range(3, ~0U, 0); // whatever the program left open is not ours to hold
}

class Answer
{
public:
    Answer() { m_out.append(xlsWire::kMagic, sizeof xlsWire::kMagic); }
    void put8(uint8_t value) { m_out.push_back(char(value)); }
    void put16(uint16_t value)
    {
        put8(uint8_t(value));
        put8(uint8_t(value >> 8));
    }
    void put32(uint32_t value)
    {
        put16(uint16_t(value));
        put16(uint16_t(value >> 16));
    }
    void putDouble(double value)
    {
        uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        put32(uint32_t(bits));
        put32(uint32_t(bits >> 32));
    }
    void workbook(bool date1904)
    {
        put8(uint8_t(xlsWire::Tag::workbook));
        put8(date1904 ? 1 : 0);
    }
    void cellStart(uint32_t row, uint32_t col, xlsWire::Kind kind)
    {
        put8(uint8_t(xlsWire::Tag::cell));
        put32(row);
        put16(uint16_t(col));
        put8(uint8_t(kind));
        ++m_cells;
    }
    void text(uint32_t row, uint32_t col, const std::string& text)
    {
        cellStart(row, col, xlsWire::Kind::text);
        put32(uint32_t(text.size()));
        m_out += text;
        flushSome();
    }
    void formatted(uint32_t row, uint32_t col, uint16_t format, const std::string& code, double value)
    {
        cellStart(row, col, xlsWire::Kind::formatted);
        put16(format);
        put32(uint32_t(code.size()));
        m_out += code;
        putDouble(value);
        flushSome();
    }
    void number(uint32_t row, uint32_t col, xlsWire::Kind kind, double value)
    {
        cellStart(row, col, kind);
        putDouble(value);
        flushSome();
    }
    [[noreturn]] void refuse(xlsWire::Refusal why, uint32_t row = 0, uint32_t col = 0)
    {
        put8(uint8_t(xlsWire::Tag::refusal));
        put8(uint8_t(why));
        put32(row);
        put16(uint16_t(col));
        flush();
        _exit(1);
    }
    [[noreturn]] void end()
    {
        put8(uint8_t(xlsWire::Tag::end));
        put32(m_cells);
        flush();
        _exit(0);
    }

private:
    void flushSome()
    {
        if (m_out.size() >= (1 << 16))
            flush();
    }
    void flush()
    {
        for (size_t at = 0; at < m_out.size();) {
            const ssize_t n = write(1, m_out.data() + at, m_out.size() - at);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                _exit(2);
            at += size_t(n);
        }
        m_out.clear();
    }
    std::string m_out;
    uint32_t m_cells = 0;
};

std::string readInput()
{
    std::string file;
    char buffer[1 << 16];
    for (off_t at = 0;;) {
        const ssize_t n = pread(0, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            _exit(2);
        if (n == 0)
            return file;
        file.append(buffer, size_t(n));
        at += n;
    }
}

struct Book
{
    const void* handle = nullptr;
    ~Book()
    {
        if (handle != nullptr)
            freexl_close(handle);
    }
};

xlsWire::Refusal openRefusal(int code)
{
    if (code == FREEXL_INSUFFICIENT_MEMORY)
        return xlsWire::Refusal::outOfMemory;
    if (code == FREEXL_BIFF_WORKBOOK_NOT_FOUND)
        return xlsWire::Refusal::notWorkbook;
    return xlsWire::Refusal::damaged;
}

xlsWire::Kind dateKind(unsigned char type)
{
    if (type == FREEXL_CELL_DATE)
        return xlsWire::Kind::date;
    return type == FREEXL_CELL_DATETIME ? xlsWire::Kind::dateTime : xlsWire::Kind::time;
}

bool isDate(unsigned char type)
{
    return type == FREEXL_CELL_DATE || type == FREEXL_CELL_DATETIME || type == FREEXL_CELL_TIME;
}

// The cells the library reads in rows × kept, the formula results the records hold, as one answer.
[[noreturn]] void readSheet(Answer& answer, uint32_t columns)
{
    const std::string file = readInput();
    Book book;
    if (const int opened = freexl_open("/proc/self/fd/0", &book.handle); opened != FREEXL_OK)
        answer.refuse(openRefusal(opened));
    std::string stream;
    bool noStream = false;
    if (!xlsWorkbookStream(file, stream, noStream))
        answer.refuse(noStream ? xlsWire::Refusal::notWorkbook : xlsWire::Refusal::damaged);
    if (book.handle == nullptr) // the library gives up so on a workbook without a sheet, and on others
        answer.refuse(xlsSheetRecords(stream, columns, {}).noSheet ? xlsWire::Refusal::noSheet
                                                                   : xlsWire::Refusal::damaged);
    unsigned int sheets = 0;
    if (freexl_get_info(book.handle, FREEXL_BIFF_SHEET_COUNT, &sheets) != FREEXL_OK || sheets == 0)
        answer.refuse(xlsWire::Refusal::noSheet);
    unsigned int rows = 0;
    unsigned short cols = 0;
    if (freexl_select_active_worksheet(book.handle, 0) != FREEXL_OK ||
        freexl_worksheet_dimensions(book.handle, &rows, &cols) != FREEXL_OK)
        answer.refuse(xlsWire::Refusal::damaged);
    rows = std::min(rows, xlsWire::kMaxRows);
    const uint32_t kept = std::min<uint32_t>(cols, columns);

    // The library gives dates as texts of its own; the numbers under them are read from the records.
    std::unordered_set<uint32_t> dates;
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < kept; ++c)
            if (FreeXL_CellValue value{};
                freexl_get_cell_value(book.handle, r, c, &value) == FREEXL_OK && isDate(value.type))
                dates.insert(xlsCellKey(r, c));
    const XlsSheetRecords records = xlsSheetRecords(stream, columns, dates);
    if (records.damaged)
        answer.refuse(xlsWire::Refusal::damaged);
    if (records.resultMissing)
        answer.refuse(xlsWire::Refusal::noFormulaResult, records.missingRow, records.missingCol);
    answer.workbook(records.date1904);

    auto formula = records.formulas.begin();
    const uint32_t lastRow = records.formulas.empty() ? 0 : records.formulas.rbegin()->first / 256 + 1;
    for (uint32_t r = 0; r < std::max(rows, lastRow); ++r) {
        for (uint32_t c = 0; c < std::max(kept, r < lastRow ? columns : 0); ++c) {
            const uint32_t key = xlsCellKey(r, c);
            while (formula != records.formulas.end() && formula->first < key)
                ++formula;
            const bool isFormula = formula != records.formulas.end() && formula->first == key;
            FreeXL_CellValue value{};
            if (r < rows && c < kept && freexl_get_cell_value(book.handle, r, c, &value) == FREEXL_OK &&
                value.type != FREEXL_CELL_NULL) {
                const auto raw = records.numbers.find(key);
                if (value.type == FREEXL_CELL_INT)
                    answer.number(r, c, xlsWire::Kind::number, value.value.int_value);
                else if (value.type == FREEXL_CELL_DOUBLE)
                    answer.number(r, c, xlsWire::Kind::number, value.value.double_value);
                else if (isDate(value.type) && raw != records.numbers.end())
                    answer.number(r, c, dateKind(value.type), raw->second);
                else if (value.value.text_value != nullptr && value.value.text_value[0] != '\0')
                    answer.text(r, c, value.value.text_value);
            } else if (isFormula && formula->second.isText && !formula->second.text.empty()) {
                answer.text(r, c, formula->second.text);
            } else if (isFormula && !formula->second.isText) {
                const XlsFormulaResult& result = formula->second;
                answer.formatted(r, c, result.format, result.formatCode, result.number);
            }
        }
    }
    answer.end();
}

} // namespace

int main(int argc, char** argv)
{
    limitSelf();
    Answer answer;
    const long columns = argc == 2 ? std::strtol(argv[1], nullptr, 10) : 0;
    if (columns < 1)
        return 2;
    try {
        readSheet(answer, uint32_t(std::min<long>(columns, xlsWire::kMaxCols)));
    } catch (const std::bad_alloc&) {
        answer.refuse(xlsWire::Refusal::outOfMemory);
    }
}
