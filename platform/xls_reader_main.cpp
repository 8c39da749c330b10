// zorvo-xls-reader: reads the first sheet of the old workbook on its standard input and says its cells on its
// standard output (platform/xls_wire.h). Reading a damaged file's records may run away, so it runs here, under
// limits of its own, and never in the program: a crash ends only this process.
// Usage: zorvo-xls-reader <columns>

#include "platform/xls_records.h"
#include "platform/xls_wire.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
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

// The child's own bounds, set before it reads a byte: what a damaged file makes the reading take ends here.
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

// The cells of the first sheet in the columns kept, as one answer.
[[noreturn]] void readSheet(Answer& answer, uint32_t columns)
{
    std::string stream;
    {
        const std::string file = readInput();
        switch (xlsWorkbookStream(file, stream)) {
        case XlsStream::found:
            break;
        case XlsStream::none:
            answer.refuse(xlsWire::Refusal::notWorkbook);
        case XlsStream::encrypted:
            answer.refuse(xlsWire::Refusal::encrypted);
        case XlsStream::damaged:
            answer.refuse(xlsWire::Refusal::damaged);
        }
    }
    const XlsSheetRecords records = xlsSheetRecords(stream, columns);
    if (records.encrypted)
        answer.refuse(xlsWire::Refusal::encrypted);
    if (records.damaged)
        answer.refuse(records.noSheet ? xlsWire::Refusal::noSheet : xlsWire::Refusal::damaged);
    if (records.fault == XlsCellFault::textNotStored)
        answer.refuse(xlsWire::Refusal::textNotStored, records.faultRow, records.faultCol);
    if (records.fault == XlsCellFault::textTooLong)
        answer.refuse(xlsWire::Refusal::textTooLong, records.faultRow, records.faultCol);
    answer.workbook(records.date1904);
    for (const auto& [key, cell] : records.cells) {
        if (cell.isText)
            answer.text(key / 256, key % 256, cell.text);
        else
            answer.formatted(key / 256, key % 256, cell.format, cell.formatCode, cell.number);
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
