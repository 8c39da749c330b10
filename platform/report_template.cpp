/*
 * Turns an invoice template into pages and to and from XML, and keeps its file on disk.
 * loadReportTemplate reads the file through fileBytes, reportFromXml and TemplateReader, and falls
 * back to builtInInvoiceTemplate. When a file cannot be read, it is renamed out of the way instead
 * of being lost. saveReportTemplate writes the text that reportToXml makes, with the same size
 * limit and the same renaming, so a file the program writes can always be read back. layOutReport
 * draws the header, the record bands and the footer onto a PrintCanvas, one page at a time. The
 * designer uses the caption helpers to name lengths in its messages.
 */
#include "platform/report_template.h"

#include "platform/print_canvas.h"
#include "platform/regular_file.h"
#include "platform/system_error_text.h"
#include "platform/xml_error_text.h"

#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cerrno>
#include <cmath>

namespace {

// Written as the root's version attribute; the reader refuses any other value, including a missing
// one, which reads as 0.
constexpr int kFormatVersion = 1;

// The program writes about 2 KB; a larger file is no template of ours and is not read: the XML reader takes
// time that grows faster than the text (many attributes on one element), which stays well under a second here.
constexpr qint64 kTemplateMaxBytes = 64 << 10;

// The limit is shown in KB: 64 << 10 bytes, shifted back by 10, prints as 64.
QString tooLargeText(qint64 bytes)
{
    return QStringLiteral("範本有 %1 位元組, 超過 %2 KB").arg(bytes).arg(kTemplateMaxBytes >> 10);
}

// Ties each band kind to its XML name and caption; the order of kBandNames is the order in which
// reportToXml writes the bands.
struct BandName
{
    ReportBandKind kind;
    const char* name;
    const char* caption; // as the designer shows it
};
constexpr BandName kBandNames[] = {
    {ReportBandKind::pageHeader, "pageHeader", "頁首"},
    {ReportBandKind::masterData, "masterData", "明細"},
    {ReportBandKind::pageFooter, "pageFooter", "頁尾"},
};

// The designer's captions of the lengths; a band's follow the band's caption.
struct LengthCaption
{
    ReportLength length;
    const char* caption;
};
// Looked up by reportLengthCaption, which puts the band's caption in front of bandTop and
// bandHeight, e.g. masterData with bandHeight gives "明細高度".
constexpr LengthCaption kLengthCaptions[] = {
    {ReportLength::pageWidth, "寬度"},   {ReportLength::pageHeight, "高度"},    {ReportLength::leftMargin, "左邊界"},
    {ReportLength::topMargin, "上邊界"}, {ReportLength::rightMargin, "右邊界"}, {ReportLength::bottomMargin, "下邊界"},
    {ReportLength::bandTop, "位置"},     {ReportLength::bandHeight, "高度"},    {ReportLength::objectX, "橫"},
    {ReportLength::objectY, "直"},       {ReportLength::objectWidth, "寬"},     {ReportLength::objectHeight, "高"},
};

struct KindName
{
    ReportObjectKind kind;
    const char* name;
};
// The XML names of object kinds; the reader refuses a kind not listed here.
constexpr KindName kKindNames[] = {
    {ReportObjectKind::field, "field"},
    {ReportObjectKind::time, "time"},
    {ReportObjectKind::text, "text"},
};

QString number(double value)
{
    return QString::number(value, 'g', 10);
}

// Uses the pixel size if the font has one; otherwise it turns points into pixels at kScreenDpi.
// Because reportFont stores pixels × 72 / dpi as points, this gives back the pixels it was made
// from, after rounding.
int fontPixels(const QFont& font)
{
    return font.pixelSize() > 0 ? font.pixelSize()
                                : int(std::lround(font.pointSizeF() * PrintCanvas::kScreenDpi / 72.0));
}

// Writes the same four attributes that readFont reads; bold and italic are "1" or "0".
void writeFont(QXmlStreamWriter& xml, const char* element, const QFont& font)
{
    xml.writeEmptyElement(QLatin1String(element));
    xml.writeAttribute(QStringLiteral("face"), font.family());
    xml.writeAttribute(QStringLiteral("pixels"), QString::number(fontPixels(font)));
    xml.writeAttribute(QStringLiteral("bold"), font.bold() ? QStringLiteral("1") : QStringLiteral("0"));
    xml.writeAttribute(QStringLiteral("italic"), font.italic() ? QStringLiteral("1") : QStringLiteral("0"));
}

// Only the horizontal part is kept, and right wins over center; justified or no flag at all
// becomes "left". layOutBand adds the vertical centring when it draws.
QString alignmentName(Qt::Alignment alignment)
{
    if (alignment & Qt::AlignRight)
        return QStringLiteral("right");
    if (alignment & Qt::AlignHCenter)
        return QStringLiteral("center");
    return QStringLiteral("left");
}

// An unknown or missing name gives left, and the reader does not count it as a fault.
Qt::Alignment alignmentOf(QStringView name)
{
    if (name == u"right")
        return Qt::AlignRight;
    if (name == u"center")
        return Qt::AlignHCenter;
    return Qt::AlignLeft;
}

// Reads the XML in one pass; the first fault ends it with its reason.
class TemplateReader
{
public:
    // The reader parses the caller's bytes from the start.
    explicit TemplateReader(const QByteArray& bytes) : m_xml(bytes) {}

    // Starts from a default font of Arial at 13 pixels, so a file without a defaultFont element
    // still gives every object a font.
    std::optional<ReportTemplate> read(QString& error)
    {
        ReportTemplate report;
        report.defaultFont = reportFont(QStringLiteral("Arial"), 13);
        // The root must be the first element and must be named invoiceTemplate; a document type
        // declaration also ends the read here.
        if (!readRootElement() || m_xml.name() != u"invoiceTemplate") {
            // A template in an encoding the reader cannot take may well be ours: said so, not that it is none.
            if (m_xml.hasError() && xmlReaderFault(m_xml) == XmlFault::encoding)
                fail(xmlFaultText(XmlFault::encoding));
            error = m_fault.isEmpty() ? QStringLiteral("不是發票範本") : m_fault;
            return std::nullopt;
        }
        // A wrong version only records the fault, but the fault stops the loop below before any
        // element is read.
        if (m_xml.attributes().value(QStringLiteral("version")).toInt() != kFormatVersion)
            fail(QStringLiteral("範本版本不明"));
        // The band whose objects are being read; an object that comes after the band's end tag, or
        // before any band, is not attached to a band.
        ReportBand* band = nullptr;
        while (m_fault.isEmpty() && !m_xml.atEnd()) {
            const QXmlStreamReader::TokenType token = m_xml.readNext();
            // Closing a band drops the pointer, so an object that follows outside any band reaches
            // the last branch below and is refused as an unknown element.
            if (token == QXmlStreamReader::EndElement && m_xml.name() == u"band")
                band = nullptr;
            if (token != QXmlStreamReader::StartElement)
                continue;
            const QStringView name = m_xml.name();
            if (name == u"page")
                readPage(report);
            else if (name == u"defaultFont")
                report.defaultFont = readFont();
            else if (name == u"band")
                band = readBand(report);
            else if (name == u"object" && band != nullptr)
                band->objects.push_back(readObject());
            else if (name != u"font")
                fail(QStringLiteral("不明的元素 %1").arg(name));
        }
        // A malformed document is reported only when no fault came first, so the message names the
        // earliest problem.
        if (m_fault.isEmpty() && m_xml.hasError())
            fail(xmlFaultText(xmlReaderFault(m_xml)));
        if (!m_fault.isEmpty()) {
            error = m_fault;
            return std::nullopt;
        }
        return report;
    }

private:
    // Only the first reason is kept, prefixed with the line the reader has reached; later calls
    // change nothing.
    void fail(const QString& reason)
    {
        if (m_fault.isEmpty())
            m_fault = QStringLiteral("第 %1 行: %2").arg(m_xml.lineNumber()).arg(reason);
    }

    // The first element. A document type declaration is refused before anything it declares is used: its
    // entities could make a small file read as a huge one, and no template of ours has one.
    bool readRootElement()
    {
        // Skips the prolog, comments and processing instructions until the first start element; an
        // empty file reaches the end and gives false.
        while (!m_xml.atEnd()) {
            const QXmlStreamReader::TokenType token = m_xml.readNext();
            if (token == QXmlStreamReader::DTD) {
                fail(QStringLiteral("含有文件類型宣告"));
                return false;
            }
            if (token == QXmlStreamReader::StartElement)
                return true;
        }
        return false;
    }

    // The attribute's length; a refusal names it by caption.
    double length(const char* attribute, const QString& caption, double least = 0)
    {
        bool ok = false;
        const double value = m_xml.attributes().value(QLatin1String(attribute)).toDouble(&ok);
        // Accepts least to 10000 inclusive. A finite value that is out of range is still returned,
        // because the fault already makes the whole read fail.
        if (!ok || !std::isfinite(value) || value < least || value > 10000)
            fail(QStringLiteral("%1不是合理的長度").arg(caption));
        return ok ? value : 0;
    }

    // The page's width and height pass 1 as least, so a zero-sized page is refused; the margins
    // may be 0.
    double pageLength(const char* attribute, ReportLength what, double least = 0)
    {
        return length(attribute, reportLengthCaption(what), least);
    }

    double objectLength(const char* attribute, ReportLength what)
    {
        return length(attribute, QStringLiteral("物件的") + reportLengthCaption(what));
    }

    void readPage(ReportTemplate& report)
    {
        report.pageSize =
            QSizeF(pageLength("width", ReportLength::pageWidth, 1), pageLength("height", ReportLength::pageHeight, 1));
        report.margins =
            QMarginsF(pageLength("left", ReportLength::leftMargin), pageLength("top", ReportLength::topMargin),
                      pageLength("right", ReportLength::rightMargin), pageLength("bottom", ReportLength::bottomMargin));
    }

    QFont readFont()
    {
        // Bold and italic are set only by the exact text "1"; any other value, or none, means off.
        const QXmlStreamAttributes a = m_xml.attributes();
        bool ok = false;
        const int pixels = a.value(QStringLiteral("pixels")).toInt(&ok);
        if (!ok || pixels < 1 || pixels > 1000)
            fail(QStringLiteral("字型大小錯誤"));
        // When the size is refused, 13 is used only so that a font can be built; the read fails
        // anyway.
        return reportFont(a.value(QStringLiteral("face")).toString(), ok ? pixels : 13,
                          a.value(QStringLiteral("bold")) == u"1", a.value(QStringLiteral("italic")) == u"1");
    }

    // The returned pointer is to a member of report, so later objects are added straight into the
    // template being built.
    ReportBand* readBand(ReportTemplate& report)
    {
        const QStringView kind = m_xml.attributes().value(QStringLiteral("kind"));
        for (const BandName& b : kBandNames) {
            if (kind == QLatin1String(b.name)) {
                ReportBand& band = report.band(b.kind);
                // Only the header's top is written, so the other bands read 0 when the attribute
                // is absent.
                band.top = m_xml.attributes().hasAttribute(QStringLiteral("top"))
                               ? length("top", reportLengthCaption(ReportLength::bandTop, b.kind))
                               : 0;
                band.height = length("height", reportLengthCaption(ReportLength::bandHeight, b.kind));
                // A repeated band element of the same kind starts again from nothing, so the last
                // one in the file wins.
                band.objects.clear();
                return &band;
            }
        }
        fail(QStringLiteral("不明的區段 %1").arg(kind));
        return nullptr;
    }

    ReportObject readObject()
    {
        // The value is read for every kind; a time object has none written, so its value is empty.
        ReportObject object;
        const QStringView kind = m_xml.attributes().value(QStringLiteral("kind"));
        bool known = false;
        for (const KindName& k : kKindNames)
            if (kind == QLatin1String(k.name)) {
                object.kind = k.kind;
                known = true;
            }
        if (!known)
            fail(QStringLiteral("不明的物件 %1").arg(kind));
        object.value = m_xml.attributes().value(QStringLiteral("value")).toString();
        object.box = QRectF(objectLength("x", ReportLength::objectX), objectLength("y", ReportLength::objectY),
                            objectLength("width", ReportLength::objectWidth),
                            objectLength("height", ReportLength::objectHeight));
        object.alignment = alignmentOf(m_xml.attributes().value(QStringLiteral("align")));
        // An object's own font is its one child element.
        while (m_fault.isEmpty() && m_xml.readNextStartElement()) {
            if (m_xml.name() == u"font")
                object.font = readFont();
            m_xml.skipCurrentElement();
        }
        return object;
    }

    QXmlStreamReader m_xml;
    QString m_fault;
};

// The labels' and records' values for one page: header and footer show the page's first record.
void layOutBand(PrintCanvas& canvas, const ReportTemplate& report, const ReportBand& band, QPointF origin,
                const ReportData& data, int record, const QString& time)
{
    // Each object's text comes from its kind: a record's field, the time passed in by the caller,
    // or the object's own fixed text.
    for (const ReportObject& object : band.objects) {
        QString text;
        switch (object.kind) {
        case ReportObjectKind::field:
            text = data.value(object.value, record);
            break;
        case ReportObjectKind::time:
            text = time;
            break;
        case ReportObjectKind::text:
            text = object.value;
            break;
        }
        // An object without its own font is drawn in the template's default font. Its box, in
        // millimetres inside the band, is moved by the band's origin on the page.
        canvas.setFont(object.font.value_or(report.defaultFont));
        canvas.textBox(object.box.translated(origin), text, object.alignment | Qt::AlignVCenter);
    }
}

// The template file's bytes; empty, with why, when it cannot be read or is larger than a template of ours.
QByteArray fileBytes(const QString& path, QString& why)
{
    // openRegularFile gives a nonzero error number on failure, and the error text is written into
    // why.
    QFile file;
    if (const int error = openRegularFile(file, path)) {
        why = systemErrorText(error, path, FileAccess::read);
        if (why == systemErrorText(0, path, FileAccess::read)) // a cause with no words of its own: its number
            why = QStringLiteral("系統錯誤 %1").arg(error);
        return QByteArray();
    }
    // Reads one byte past the limit, so a file that grew after size() was checked is still caught
    // by the test below; a file of exactly 65536 bytes passes. An empty file gives empty bytes
    // with no reason, and the XML read then fails.
    QByteArray bytes = file.size() <= kTemplateMaxBytes ? file.read(kTemplateMaxBytes + 1) : QByteArray();
    if (bytes.size() > kTemplateMaxBytes || file.size() > kTemplateMaxBytes) {
        why = tooLargeText(std::max(file.size(), qint64(bytes.size()))); // it may have grown since
        return QByteArray();
    }
    return bytes;
}

// Renames a template that cannot be read out of the way, never over an earlier one; the new name, or empty when
// the rename failed.
QString setAside(const QString& path)
{
    // Takes the first free name out of .unreadable, .unreadable.1, .unreadable.2 and so on, so
    // earlier set-aside files are kept.
    QString aside = path + QStringLiteral(".unreadable");
    for (int n = 1; QFileInfo::exists(aside); ++n)
        aside = path + QStringLiteral(".unreadable.%1").arg(n);
    return QFile::rename(path, aside) ? aside : QString();
}

} // namespace

// Any kind other than the header or the footer maps to the record band.
ReportBand& ReportTemplate::band(ReportBandKind kind)
{
    return kind == ReportBandKind::pageHeader   ? pageHeader
           : kind == ReportBandKind::pageFooter ? pageFooter
                                                : masterData;
}

const ReportBand& ReportTemplate::band(ReportBandKind kind) const
{
    // Uses the non-const lookup for the const case and changes nothing.
    return const_cast<ReportTemplate*>(this)->band(kind);
}

// An unknown kind gives an empty caption.
QString reportBandCaption(ReportBandKind band)
{
    for (const BandName& b : kBandNames)
        if (b.kind == band)
            return QString::fromUtf8(b.caption);
    return QString();
}

// Only bandTop and bandHeight get the band's caption in front of their own; an unknown length
// gives empty text.
QString reportLengthCaption(ReportLength length, ReportBandKind band)
{
    const bool ofBand = length == ReportLength::bandTop || length == ReportLength::bandHeight;
    for (const LengthCaption& c : kLengthCaptions)
        if (c.length == length)
            return (ofBand ? reportBandCaption(band) : QString()) + QString::fromUtf8(c.caption);
    return QString();
}

// Stores the size in points, at pixels × 72 / kScreenDpi, and fontPixels turns it back into
// pixels.
QFont reportFont(const QString& face, int pixels, bool bold, bool italic)
{
    QFont font(face);
    font.setPointSizeF(pixels * 72.0 / PrintCanvas::kScreenDpi);
    font.setBold(bold);
    font.setItalic(italic);
    return font;
}

void layOutReport(PrintCanvas& canvas, const ReportTemplate& report, const ReportData& data, const QString& time)
{
    // The pen is turned off while the text is laid out and put back at the end.
    canvas.setPageSize(report.pageSize);
    canvas.setOrientation(QPageLayout::Portrait);
    canvas.clear();
    const QPen pen = canvas.pen();
    canvas.setPen(Qt::NoPen);
    const double left = report.margins.left();
    // The header starts at its top below the top margin, the records start right under the header,
    // and the footer rests on the bottom margin.
    const double headerTop = report.margins.top() + report.pageHeader.top;
    const double dataTop = headerTop + report.pageHeader.height;
    const double footerTop = report.pageSize.height() - report.margins.bottom() - report.pageFooter.height;
    const double bandHeight = report.masterData.height;
    // At least one band a page, so a band taller than the room still prints, and paging always ends.
    const int perPage = bandHeight > 0 ? std::max(1, int(std::floor((footerTop - dataTop) / bandHeight + 1e-9))) : 0;
    const int records = data.recordCount();
    int record = 0;
    do {
        if (record > 0)
            canvas.newPage();
        // The page's first record, kept below recordCount; with no records it is index 0, and
        // there is still one page with a header and a footer.
        const int first = std::min(record, std::max(0, records - 1));
        layOutBand(canvas, report, report.pageHeader, QPointF(left, headerTop), data, first, time);
        for (int i = 0; perPage > 0 && i < perPage && record < records; ++i, ++record)
            layOutBand(canvas, report, report.masterData, QPointF(left, dataTop + i * bandHeight), data, record, time);
        layOutBand(canvas, report, report.pageFooter, QPointF(left, footerTop), data, first, time);
        if (perPage == 0)
            break;
    } while (record < records);
    canvas.setPen(pen);
}

// Auto-formatting adds line breaks and indentation; the result is UTF-8 bytes, and
// saveReportTemplate compares them with the file's bytes.
QByteArray reportToXml(const ReportTemplate& report)
{
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("invoiceTemplate"));
    xml.writeAttribute(QStringLiteral("version"), QString::number(kFormatVersion));
    xml.writeEmptyElement(QStringLiteral("page"));
    xml.writeAttribute(QStringLiteral("width"), number(report.pageSize.width()));
    xml.writeAttribute(QStringLiteral("height"), number(report.pageSize.height()));
    xml.writeAttribute(QStringLiteral("left"), number(report.margins.left()));
    xml.writeAttribute(QStringLiteral("top"), number(report.margins.top()));
    xml.writeAttribute(QStringLiteral("right"), number(report.margins.right()));
    xml.writeAttribute(QStringLiteral("bottom"), number(report.margins.bottom()));
    writeFont(xml, "defaultFont", report.defaultFont);
    for (const BandName& b : kBandNames) {
        const ReportBand& band = report.band(b.kind);
        xml.writeStartElement(QStringLiteral("band"));
        xml.writeAttribute(QStringLiteral("kind"), QLatin1String(b.name));
        // Only the header's top is written; layOutReport uses no other band's top, and the reader
        // reads a missing top as 0.
        if (b.kind == ReportBandKind::pageHeader)
            xml.writeAttribute(QStringLiteral("top"), number(band.top));
        xml.writeAttribute(QStringLiteral("height"), number(band.height));
        for (const ReportObject& object : band.objects) {
            xml.writeStartElement(QStringLiteral("object"));
            for (const KindName& k : kKindNames)
                if (k.kind == object.kind)
                    xml.writeAttribute(QStringLiteral("kind"), QLatin1String(k.name));
            // A time object's value is not written; the reader gives it an empty one.
            if (object.kind != ReportObjectKind::time)
                xml.writeAttribute(QStringLiteral("value"), object.value);
            xml.writeAttribute(QStringLiteral("x"), number(object.box.x()));
            xml.writeAttribute(QStringLiteral("y"), number(object.box.y()));
            xml.writeAttribute(QStringLiteral("width"), number(object.box.width()));
            xml.writeAttribute(QStringLiteral("height"), number(object.box.height()));
            xml.writeAttribute(QStringLiteral("align"), alignmentName(object.alignment));
            // A font child is written only for an object with its own font, so an object without
            // one keeps using the default font when it is read back.
            if (object.font)
                writeFont(xml, "font", *object.font);
            xml.writeEndElement();
        }
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    return bytes;
}

std::optional<ReportTemplate> reportFromXml(const QByteArray& xml, QString& error)
{
    // The same limit as fileBytes, so bytes from anywhere else are held to the same size before
    // any parsing.
    if (xml.size() > kTemplateMaxBytes) {
        error = tooLargeText(xml.size());
        return std::nullopt;
    }
    // Only an allocation failure is caught here; any other exception goes on to the caller.
    try {
        return TemplateReader(xml).read(error);
    } catch (const std::bad_alloc&) {
    }
    error = xmlFaultText(XmlFault::outOfMemory); // made once the reader has let its memory go
    return std::nullopt;
}

// The fallback when the file is missing or cannot be read. The page is 200 × 115 mm with 10 mm
// margins, every object is 5 mm tall in Arial at 13 pixels, and the fields are named by
// ReportData's names.
ReportTemplate builtInInvoiceTemplate()
{
    const QFont arial = reportFont(QStringLiteral("Arial"), 13);
    const auto field = [&](const char* name, double x, double y, double width,
                           Qt::Alignment alignment = Qt::AlignLeft) {
        return ReportObject{ReportObjectKind::field, QLatin1String(name), QRectF(x, y, width, 5), arial, alignment};
    };
    ReportTemplate report;
    report.pageSize = QSizeF(200, 115);
    report.margins = QMarginsF(10, 10, 10, 10);
    report.defaultFont = arial;
    report.pageHeader = {ReportBandKind::pageHeader,
                         5,
                         38,
                         {field("customer_name", 8, 19, 48), field("invoice_no", 136, 6, 38),
                          field("dayMonth", 139, 20, 13), field("year", 155, 20, 10)}};
    report.masterData = {
        ReportBandKind::masterData,
        0,
        10,
        {field("product_id", 0, 0, 37), field("product_name", 37, 0, 89), field("amount", 126, 0, 21, Qt::AlignRight)}};
    report.pageFooter = {ReportBandKind::pageFooter,
                         0,
                         8,
                         {field("employee", 5, 1, 21),
                          ReportObject{ReportObjectKind::time, QString(), QRectF(36, 1, 21, 5), arial, Qt::AlignLeft},
                          field("totalAmount", 146, 1, 21)}};
    return report;
}

// The message is empty unless the file there could not be used.
TemplateLoad loadReportTemplate(const QString& path)
{
    TemplateLoad load{builtInInvoiceTemplate(), QString()};
    // The built-in template is written where the file was missing. Whether that works does not
    // matter, because the built-in template is in use either way.
    if (!QFileInfo::exists(path)) {
        (void)saveReportTemplate(path, load.report); // the next invoice tries again
        return load;
    }
    QString error;
    const QByteArray bytes = fileBytes(path, error);
    if (error.isEmpty()) {
        if (std::optional<ReportTemplate> report = reportFromXml(bytes, error)) {
            load.report = std::move(*report);
            return load;
        }
    }
    // The file is renamed out of the way, so the next save writes a fresh file instead of
    // overwriting it; the message says whether the rename worked.
    const QString aside = setAside(path);
    load.message =
        !aside.isEmpty()
            ? QStringLiteral("發票範本 %1 無法讀取 (%2), 已改名為 %3, 現在使用內建範本.").arg(path, error, aside)
            : QStringLiteral("發票範本 %1 無法讀取 (%2), 現在使用內建範本.").arg(path, error);
    return load;
}

// An empty status is returned when nothing had to be written.
FileStatus saveReportTemplate(const QString& path, const ReportTemplate& report)
{
    const QByteArray xml = reportToXml(report);
    // The limit is checked before anything is touched, so a template too large to read back never
    // replaces the file.
    if (xml.size() > kTemplateMaxBytes) // it would be set aside unread: the file there is kept instead
        return {QStringLiteral("發票範本 %1 沒有寫入 (%2).").arg(path, tooLargeText(xml.size()))};
    QString why;
    const QByteArray old = fileBytes(path, why);
    // When the file already holds exactly these bytes, nothing is written.
    if (why.isEmpty() && old == xml)
        return {};
    // A file there that cannot be read, or is too large to be ours, is set aside as the load does, never written
    // over.
    if (!why.isEmpty() && QFileInfo::exists(path) && setAside(path).isEmpty())
        return {QStringLiteral("發票範本 %1 無法讀取 (%2), 無法改名, 沒有寫入.").arg(path, why)};
    // When no file exists, fileBytes gives a reason but exists() is false, so the file is written
    // straight away. The write counts as done only when every byte went out.
    return replaceFileFrom(path, [&](QIODevice& file) { return file.write(xml) == xml.size(); });
}
