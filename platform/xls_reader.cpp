#include "platform/xls_reader.h"

#include "platform/sheet_numbers.h"
#include "platform/xls_wire.h"
#include "platform/xml_error_text.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const XlsReaderProgramScope* installedProgram = nullptr;

QString damagedText(const QString& fileName, const QString& why)
{
    return QStringLiteral("%1 已損壞: %2").arg(fileName, why);
}

QString brokenText(const QString& fileName)
{
    return damagedText(fileName, QStringLiteral("無法讀完活頁簿"));
}

QString memoryText()
{
    return QStringLiteral("工作表太大, ") + xmlFaultText(XmlFault::outOfMemory);
}

// The child's answer taken as it comes, each record checked: a cell in order, in the columns asked for, its text
// whole UTF-8 within a cell's length, its number finite; cells and text held within readSheet's bounds.
class AnswerReader
{
public:
    AnswerReader(const QString& fileName, int columns) : m_fileName(fileName), m_columns(columns) {}

    // Takes the bytes read so far; false once the answer is settled (ended, refused, or found broken).
    bool take(const QByteArray& more)
    {
        m_bytes += more;
        qsizetype at = 0;
        while (m_error.isEmpty() && !m_ended && record(at)) {
        }
        m_bytes.remove(0, at);
        return m_error.isEmpty() && !m_ended;
    }
    // At the answer's end (the child gone): an answer cut short is broken.
    void finish()
    {
        if (m_error.isEmpty() && (!m_ended || !m_bytes.isEmpty()))
            m_error = brokenText(m_fileName);
    }
    bool ended() const { return m_ended; }
    QString error() const { return m_error; }
    std::vector<QStringList> takeRows() { return std::move(m_rows); }
    std::vector<SheetExactNumber> takeExactNumbers() { return std::move(m_exactNumbers); }

private:
    bool need(qsizetype at, qsizetype count) const { return m_bytes.size() - at >= count; }
    uint32_t get(qsizetype at, int bytes) const
    {
        uint32_t value = 0;
        for (int i = bytes - 1; i >= 0; --i)
            value = value << 8 | uint8_t(m_bytes[at + i]);
        return value;
    }
    void broken() { m_error = brokenText(m_fileName); }

    // One whole record from at, moving at past it; false when more bytes are needed or the answer is settled.
    bool record(qsizetype& at)
    {
        if (!m_magic) {
            if (!need(at, 4))
                return false;
            if (std::memcmp(m_bytes.constData() + at, xlsWire::kMagic, 4) != 0)
                return broken(), false;
            m_magic = true;
            at += 4;
            return true;
        }
        if (!need(at, 1))
            return false;
        switch (xlsWire::Tag(uint8_t(m_bytes[at]))) {
        case xlsWire::Tag::workbook:
            if (!need(at, 2))
                return false;
            if (m_workbook)
                return broken(), false;
            m_workbook = true;
            m_date1904 = m_bytes[at + 1] == 1;
            at += 2;
            return true;
        case xlsWire::Tag::cell:
            return cell(at);
        case xlsWire::Tag::refusal:
            if (!need(at, 8))
                return false;
            refusal(uint8_t(m_bytes[at + 1]), get(at + 2, 4), get(at + 6, 2));
            at += 8;
            return false;
        case xlsWire::Tag::end:
            if (!need(at, 5))
                return false;
            if (get(at + 1, 4) != m_cells || !m_workbook)
                return broken(), false;
            m_ended = true;
            at += 5;
            return false;
        }
        return broken(), false;
    }

    bool cell(qsizetype& at)
    {
        if (!need(at, 8))
            return false;
        const uint32_t row = get(at + 1, 4);
        const uint32_t col = get(at + 5, 2);
        const auto kind = xlsWire::Kind(uint8_t(m_bytes[at + 7]));
        const bool text = kind == xlsWire::Kind::text;
        const bool formatted = kind == xlsWire::Kind::formatted;
        const qsizetype head = text ? 12 : formatted ? 14 : 8; // the bytes before the text or the number
        if (!need(at, head))
            return false;
        const uint64_t length = text ? get(at + 8, 4) : formatted ? uint64_t(get(at + 10, 4)) + 8 : 8;
        if (!m_workbook || row >= xlsWire::kMaxRows || col >= uint32_t(m_columns) ||
            length > (formatted ? xlsWire::kMaxFormatBytes + 8 : xlsWire::kMaxTextBytes) ||
            (kind < xlsWire::Kind::text || kind > xlsWire::Kind::formatted) || (m_cells > 0 && !follows(row, col)))
            return broken(), false;
        if (!need(at + head, qsizetype(length)))
            return false;
        const QByteArray bytes = m_bytes.mid(at + head, qsizetype(length));
        const int format = formatted ? int(get(at + 8, 2)) : 0;
        at += head + qsizetype(length);
        place(row, col, kind, bytes, format);
        return m_error.isEmpty();
    }

    bool follows(uint32_t row, uint32_t col) const { return row > m_lastRow || (row == m_lastRow && col > m_lastCol); }

    // A formula's number: a date or time under a format that shows one.
    std::optional<SheetDateKind> formattedKind(int format, const QByteArray& code)
    {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = utf8.decode(code);
        if (utf8.hasError()) {
            broken();
            return std::nullopt;
        }
        return sheetFormatKind(format, text);
    }

    void place(uint32_t row, uint32_t col, xlsWire::Kind kind, const QByteArray& bytes, int format)
    {
        ++m_cells;
        m_lastRow = row;
        m_lastCol = col;
        QString value;
        if (kind == xlsWire::Kind::text) {
            QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            value = utf8.decode(bytes);
            // A cell holds no more characters than the format allows (a surrogate pair is one) and no U+0000.
            const qsizetype pairs =
                std::count_if(value.begin(), value.end(), [](QChar c) { return c.isLowSurrogate(); });
            if (utf8.hasError() || value.size() - pairs > kSheetCellCharacters || value.contains(QChar(0)))
                return broken();
            m_characters += value.size();
            if (m_characters > kSheetReadText) {
                m_error = QStringLiteral("工作表太大: 超過 %1 MB 的文字").arg(kSheetReadText >> 20);
                return;
            }
        } else {
            double number = 0;
            std::memcpy(&number, bytes.constData() + bytes.size() - 8, sizeof number);
            if (!std::isfinite(number))
                return broken();
            const std::optional<SheetDateKind> date = kind == xlsWire::Kind::formatted
                                                          ? formattedKind(format, bytes.left(bytes.size() - 8))
                                                      : kind == xlsWire::Kind::number ? std::nullopt
                                                                                      : std::optional(dateKindOf(kind));
            if (!m_error.isEmpty())
                return;
            if (date)
                value = sheetSerialText(number, *date, m_date1904);
            if (value.isEmpty()) { // a date no calendar shows comes as the number written
                value = sheetNumberText(number);
                if (sheetNumberRounded(number)) {
                    m_exactNumbers.push_back({int(row), int(col), number});
                    m_memory += qsizetype(sizeof(SheetExactNumber));
                }
            }
        }
        if (m_rows.size() <= row)
            m_rows.resize(row + 1);
        QStringList& cells = m_rows[row];
        m_held += std::max<long long>(0, qsizetype(col) + 1 - cells.size());
        if (m_held > kSheetReadCells) {
            m_error = QStringLiteral("工作表有太多儲存格: 超過 %1 個").arg(kSheetReadCells);
            return;
        }
        // What the cell holds here: its place in the row and its text, as the .xlsx reader counts them.
        m_memory += qsizetype(sizeof(QString)) * (qsizetype(col) + 1 - cells.size()) + 16 + 2 * value.size();
        if (m_memory > kSheetReadMemory) {
            m_error = QStringLiteral("工作表太大: 儲存格與文字超過 %1 MB").arg(kSheetReadMemory >> 20);
            return;
        }
        while (cells.size() < qsizetype(col))
            cells.append(QString());
        cells.append(value);
    }

    static SheetDateKind dateKindOf(xlsWire::Kind kind)
    {
        if (kind == xlsWire::Kind::date)
            return SheetDateKind::date;
        return kind == xlsWire::Kind::dateTime ? SheetDateKind::dateTime : SheetDateKind::time;
    }

    void refusal(uint8_t code, uint32_t row, uint32_t col)
    {
        switch (xlsWire::Refusal(code)) {
        case xlsWire::Refusal::notWorkbook:
            m_error = sheetNotWorkbookText();
            return;
        case xlsWire::Refusal::damaged:
            m_error = damagedText(m_fileName, QStringLiteral("活頁簿的記錄不正確"));
            return;
        case xlsWire::Refusal::noSheet:
            m_error = damagedText(m_fileName, QStringLiteral("活頁簿沒有工作表"));
            return;
        case xlsWire::Refusal::outOfMemory:
            m_error = memoryText();
            return;
        case xlsWire::Refusal::encrypted:
            m_error = sheetPasswordText();
            return;
        case xlsWire::Refusal::textNotStored:
        case xlsWire::Refusal::textTooLong:
            if (row < xlsWire::kMaxRows && col < uint32_t(m_columns)) {
                m_error = xlsWire::Refusal(code) == xlsWire::Refusal::textNotStored
                              ? sheetFormulaTextNotStored(int(row) + 1, int(col))
                              : sheetTextTooLong(int(row) + 1, int(col));
                return;
            }
            break;
        }
        broken();
    }

    const QString m_fileName;
    const int m_columns;
    QByteArray m_bytes;
    QString m_error;
    bool m_magic = false;
    bool m_workbook = false;
    bool m_date1904 = false;
    bool m_ended = false;
    uint32_t m_cells = 0;
    uint32_t m_lastRow = 0;
    uint32_t m_lastCol = 0;
    long long m_characters = 0;
    long long m_held = 0;
    long long m_memory = 0;
    std::vector<QStringList> m_rows;
    std::vector<SheetExactNumber> m_exactNumbers; // in order: the child says cells in order
};

// A started child: its process and the read end of its answer.
struct Child
{
    pid_t pid = -1;
    int answer = -1;
};

// Starts the reader with fd as its standard input, its answer on a pipe and nothing else of ours, by exec: never a
// bare fork of this process and its threads.
Child startReader(int fd, int columns)
{
    const QByteArray program = QFile::encodeName(xlsReaderProgram());
    const QByteArray count = QByteArray::number(columns);
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fd, 0);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t mask;
    sigemptyset(&mask);
    posix_spawnattr_setsigmask(&attributes, &mask);
    sigfillset(&mask);
    posix_spawnattr_setsigdefault(&attributes, &mask);
    posix_spawnattr_setpgroup(&attributes, 0); // a group of its own: whatever it starts ends with it
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    char* argv[] = {const_cast<char*>(program.constData()), const_cast<char*>(count.constData()), nullptr};
    char* environment[] = {nullptr};
    Child child;
    if (posix_spawn(&child.pid, program.constData(), &actions, &attributes, argv, environment) != 0)
        child.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(ends[1]);
    if (child.pid < 0)
        close(ends[0]);
    else
        child.answer = ends[0];
    return child;
}

using Clock = std::chrono::steady_clock;

// Reads the child's answer until it is settled, its pipe closes or the deadline passes; true when in time.
bool readAnswer(const Child& child, AnswerReader& reader, Clock::time_point deadline)
{
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd wait{child.answer, POLLIN, 0};
        const int ready = poll(&wait, 1, int(std::min<long long>(left, 1000)));
        if (ready < 0 && errno != EINTR)
            return true; // what was read is judged as it stands
        if (ready <= 0)
            continue;
        const ssize_t n = read(child.answer, buffer.data(), size_t(buffer.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || !reader.take(buffer.left(n)))
            return true;
    }
}

// Waits for the child to end, killing its group at the deadline, then ends what is left of its group (processes
// the child started) and reaps it; its wait status. The group's number stays the child's until it is reaped.
int reap(pid_t pid, Clock::time_point deadline, bool& killed)
{
    for (;;) {
        siginfo_t info{};
        const int waited = waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT);
        if ((waited == 0 && info.si_pid == pid) || (waited < 0 && errno != EINTR))
            break;
        if (Clock::now() >= deadline && !killed) {
            kill(-pid, SIGKILL);
            killed = true;
        }
        usleep(killed ? 1000 : 5000);
    }
    kill(-pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

SheetReadResult readWithChild(int fd, const QString& fileName, int columns)
{
    SheetReadResult result;
    const QString program = xlsReaderProgram();
    if (!QFileInfo(program).isExecutable()) {
        result.error = QStringLiteral("找不到讀取 .xls 的程式 %1").arg(program);
        return result;
    }
    const Child child = startReader(fd, columns);
    if (child.pid < 0) {
        result.error = QStringLiteral("無法執行讀取 .xls 的程式 %1").arg(program);
        return result;
    }
    AnswerReader reader(fileName, std::min<int>(columns, xlsWire::kMaxCols));
    const int wallSeconds = installedProgram != nullptr && installedProgram->wallSeconds() > 0
                                ? installedProgram->wallSeconds()
                                : xlsWire::kWallSeconds;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(wallSeconds);
    const bool inTime = readAnswer(child, reader, deadline);
    bool killed = false;
    if (!inTime || !reader.error().isEmpty()) { // nothing the child says now changes the answer
        kill(-child.pid, SIGKILL);
        killed = true;
    }
    close(child.answer);
    const int status = reap(child.pid, deadline, killed);
    // The child's processor limit ends it by SIGXCPU, or by SIGKILL at the hard limit a second later.
    const bool overTime =
        !inTime || (WIFSIGNALED(status) && (WTERMSIG(status) == SIGXCPU || (WTERMSIG(status) == SIGKILL && !killed)));
    if (overTime) {
        result.error = damagedText(fileName, QStringLiteral("讀取超過時間限制"));
    } else if (!reader.error().isEmpty()) {
        result.error = reader.error();
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        result.error = brokenText(fileName); // a crash, or an end without its answer
    } else {
        reader.finish();
        result.error = reader.error();
    }
    if (result.error.isEmpty()) {
        result.rows = reader.takeRows();
        result.exactNumbers = reader.takeExactNumbers();
        while (!result.rows.empty() && result.rows.back().isEmpty())
            result.rows.pop_back();
    }
    return result;
}

} // namespace

XlsReaderProgramScope::XlsReaderProgramScope(const QString& program, int wallSeconds)
    : m_program(program), m_wallSeconds(wallSeconds)
{
    installedProgram = this;
}

XlsReaderProgramScope::~XlsReaderProgramScope()
{
    installedProgram = nullptr;
}

QString xlsReaderProgram()
{
    if (installedProgram != nullptr)
        return installedProgram->program();
    const QString self = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    return QFileInfo(self).absolutePath() + QStringLiteral("/zorvo-xls-reader");
}

SheetReadResult readXls(int fd, const QString& fileName, int columns)
{
    try {
        return readWithChild(fd, fileName, columns);
    } catch (const std::bad_alloc&) {
    }
    return {{}, memoryText()};
}
