#pragma once
// The invoice's report template: a page with margins and three bands (page header, one master-data band per
// record, page footer) holding text objects, each showing a field of the data, the current time or a fixed text
// at a position in millimetres, with a font and an alignment. Stored as XML (the format is in docs/); laid out on
// a PrintCanvas. User-interface thread only (fonts).

#include "platform/file_replace.h"

#include <QFont>
#include <QMarginsF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class PrintCanvas;

enum class ReportObjectKind {
    field, // the value of a data field, by its exact name (case counts); an unknown name shows nothing
    time,  // the current time when the report is laid out
    text,  // a fixed text
};

struct ReportObject
{
    ReportObjectKind kind = ReportObjectKind::field;
    QString value;             // the field's name, or the fixed text
    QRectF box;                // millimetres from the band's top-left corner (inside the margins)
    std::optional<QFont> font; // none: the report's default font
    Qt::Alignment alignment = Qt::AlignLeft;

    bool operator==(const ReportObject&) const = default;
};

enum class ReportBandKind { pageHeader, masterData, pageFooter };

struct ReportBand
{
    ReportBandKind kind = ReportBandKind::masterData;
    double top = 0;    // pageHeader: millimetres below the top margin
    double height = 0; // millimetres
    std::vector<ReportObject> objects;

    bool operator==(const ReportBand&) const = default;
};

struct ReportTemplate
{
    QSizeF pageSize{210, 297}; // millimetres, portrait
    QMarginsF margins{10, 10, 10, 10};
    QFont defaultFont;
    ReportBand pageHeader{ReportBandKind::pageHeader, 0, 0, {}};
    ReportBand masterData{ReportBandKind::masterData, 0, 0, {}};
    ReportBand pageFooter{ReportBandKind::pageFooter, 0, 0, {}};

    bool operator==(const ReportTemplate&) const = default;
    ReportBand& band(ReportBandKind kind);
    const ReportBand& band(ReportBandKind kind) const;
};

// The template's lengths in millimetres.
enum class ReportLength {
    pageWidth,
    pageHeight,
    leftMargin,
    topMargin,
    rightMargin,
    bottomMargin,
    bandTop,
    bandHeight,
    objectX,
    objectY,
    objectWidth,
    objectHeight,
};

// The names the designer shows: a band's ("頁首", "明細", "頁尾") and a length's ("寬度", "左邊界", "頁首高度",
// "寬"), a band's lengths named after band. The reader's refusals name them alike.
QString reportBandCaption(ReportBandKind band);
QString reportLengthCaption(ReportLength length, ReportBandKind band = ReportBandKind::masterData);

// A font of the template: a face at a height in pixels (96 dpi), as the designer sets it.
QFont reportFont(const QString& face, int pixels, bool bold = false, bool italic = false);

// The values a report shows. Records count from 0.
class ReportData
{
public:
    virtual int recordCount() const = 0;
    // The value of the named field for record (record data) or of the report (labels); empty for an unknown name.
    virtual QString value(const QString& field, int record) const = 0;

protected:
    ~ReportData() = default;
};

// Lays the report out from the canvas's first page on: each page the template's size, the header band at the top
// margin plus its top, the footer band ending at the bottom margin, and as many master-data bands between them as
// fit; every page repeats header and footer. At least one page, even with no record. time is the text of the time
// objects.
void layOutReport(PrintCanvas& canvas, const ReportTemplate& report, const ReportData& data, const QString& time);

// XML. fromXml returns nullopt and says why for a text that is not a template of ours, one over 64 KB included
// ("範本有 <n> 位元組, 超過 64 KB"; the program writes about 2 KB).
QByteArray reportToXml(const ReportTemplate& report);
std::optional<ReportTemplate> reportFromXml(const QByteArray& xml, QString& error);

// The template a shop starts with: 200 × 115 mm, margins 10 mm, fields placed for pre-printed invoice stationery.
ReportTemplate builtInInvoiceTemplate();

// The template at path as the invoice uses it. A missing file is written from the built-in template; a file that
// cannot be read, or is over 64 KB (not read at all), is renamed to path + ".unreadable" (never overwritten) and the
// built-in template is used, with message saying so (empty otherwise, also when the built-in one could not be written).
struct TemplateLoad
{
    ReportTemplate report;
    QString message;
};
TemplateLoad loadReportTemplate(const QString& path);

// Writes report to path through a temporary file when the file does not hold it already; refuses one whose XML
// passes 64 KB, which no load would read, keeping the file there.
FileStatus saveReportTemplate(const QString& path, const ReportTemplate& report);
