/*
 * Writes a grid of texts as CSV, an HTML table or an .odt, each through replaceFileFrom with a
 * callback that writes to the opened device and returns whether it succeeded. CSV and HTML go row
 * by row through Utf8Out, which batches UTF-8 into writes of about 64 KiB and remembers a failure.
 * The .odt is built whole as a QTextDocument and handed to Qt's ODF writer.
 */
#include "platform/table_files.h"

#include "platform/spreadsheet.h"

#include <QIODevice>
#include <QString>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentWriter>
#include <QTextTable>

namespace {

// Writes text in pieces, so a long export never holds the whole file in memory.
class Utf8Out
{
public:
    explicit Utf8Out(QIODevice& device) : m_device(device) {}
    void put(const QString& text)
    {
        m_buffer += text.toUtf8();
        // A single put longer than 64 KiB is still written whole, in one write.
        if (m_buffer.size() >= 1 << 16)
            flush();
    }
    bool finish() // false when a write failed
    {
        flush();
        return !m_failed;
    }

private:
    void flush()
    {
        // Once a write fails or comes up short, later buffers are dropped instead of written past
        // the gap, and finish reports false.
        if (!m_failed && m_device.write(m_buffer) != m_buffer.size())
            m_failed = true;
        m_buffer.clear();
    }
    QIODevice& m_device;
    QByteArray m_buffer;
    bool m_failed = false;
};

} // namespace

QString csvField(const QString& text)
{
    QString field = text;
    if (!field.isEmpty()) {
        const QChar first = field.front();
        // The apostrophe goes on before quoting, so quoting then applies to the result: "=1+1"
        // becomes "'=1+1".
        if (first == u'=' || first == u'+' || first == u'@' || first == u'\t' || first == u'\r')
            field.prepend(u'\'');
    }
    // Example: a"b,c becomes "a""b,c", the inner quote doubled.
    if (field.contains(u',') || field.contains(u'"') || field.contains(u'\n') || field.contains(u'\r')) {
        field.replace(QStringLiteral("\""), QStringLiteral("\"\""));
        field = u'"' + field + u'"';
    }
    return field;
}

FileStatus writeCsv(const QString& path, const SheetCells& cells)
{
    return replaceFileFrom(path, [&](QIODevice& file) {
        Utf8Out out(file);
        // A grid with no columns writes one empty line per row.
        for (int row = 0; row < cells.rowCount(); ++row) {
            QString line;
            for (int col = 0; col < cells.colCount(); ++col) {
                if (col > 0)
                    line += u',';
                line += csvField(cells.cell(col, row));
            }
            out.put(line + QStringLiteral("\r\n"));
        }
        return out.finish();
    });
}

FileStatus writeHtml(const QString& path, const SheetCells& cells)
{
    return replaceFileFrom(path, [&](QIODevice& file) {
        Utf8Out out(file);
        out.put(QStringLiteral(
            "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"></head><body>\n<table border=\"1\">\n"));
        for (int row = 0; row < cells.rowCount(); ++row) {
            const QString tag = row == 0 ? QStringLiteral("th") : QStringLiteral("td");
            QString line = QStringLiteral("<tr>");
            for (int col = 0; col < cells.colCount(); ++col)
                line += QStringLiteral("<%1>%2</%1>").arg(tag, cells.cell(col, row).toHtmlEscaped());
            out.put(line + QStringLiteral("</tr>\n"));
        }
        out.put(QStringLiteral("</table>\n</body></html>\n"));
        return out.finish();
    });
}

FileStatus writeOdt(const QString& path, const SheetCells& cells)
{
    QTextDocument document;
    // An empty grid gives a document with no table.
    if (cells.rowCount() > 0 && cells.colCount() > 0) {
        QTextCursor cursor(&document);
        QTextTable* table = cursor.insertTable(cells.rowCount(), cells.colCount());
        for (int row = 0; row < cells.rowCount(); ++row)
            for (int col = 0; col < cells.colCount(); ++col)
                table->cellAt(row, col).firstCursorPosition().insertText(cells.cell(col, row));
    }
    // Unlike the other two, the whole grid is held in the document before the file is opened.
    return replaceFileFrom(path, [&](QIODevice& file) {
        QTextDocumentWriter writer(&file, "odf");
        return writer.write(&document);
    });
}
