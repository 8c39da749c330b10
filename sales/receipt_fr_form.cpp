/*
 * Feeds the report template its invoice data and drives the template's life. InvoiceData answers
 * line fields from a grid laid out like the sale screen's (grid row 0 skipped) and label fields
 * from InvoiceLabels; sampleInvoiceData supplies a fixed three-line sale for the designer.
 * TReceiptFRForm loads the template on construction and prints it through printInvoicePages, so an
 * installed ReceiptOutput can take the pages. It keeps whatever the designer returns and saves the
 * template once, either in FormDestroy or in the destructor, whichever runs first.
 */
#include "sales/receipt_fr_form.h"

#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/grid_contents.h"
#include "platform/print_canvas.h"
#include "platform/report_designer.h"
#include "sales/receipt_output.h"
#include "shop/zorvo_database.h"
#include "ui/dialogs.h"

#include <QFile>

namespace {

// The line fields and the grid column each comes from.
struct LineField
{
    const char* name;
    int column;
};
// Grid columns 0 and 3 have no field; "amount", for example, reads column 6.
constexpr LineField kLineFields[] = {
    {"product_id", 1}, {"product_name", 2}, {"quantity", 4}, {"price", 5}, {"amount", 6}, {"discount", 7},
};

// A fixed grid of sample lines.
class SampleLines : public GridContents
{
public:
    int colCount() const override { return 8; }
    int rowCount() const override { return 4; }
    QString cell(int col, int row) const override
    {
        // Row 0 is empty because it stands for the grid's header row. Records start at row 1, and
        // QStringList::value gives empty text for a column past a row's end.
        static const QStringList rows[] = {
            {},
            {QString(), QStringLiteral("A001"), QStringLiteral("有機綠茶"), QStringLiteral("盒"), QStringLiteral("2"),
             QStringLiteral("120.00"), QStringLiteral("240.00"), QStringLiteral("228.00")},
            {QString(), QStringLiteral("B102"), QStringLiteral("烏龍茶葉"), QStringLiteral("包"), QStringLiteral("1"),
             QStringLiteral("380.00"), QStringLiteral("380.00"), QStringLiteral("380.00")},
            {QString(), QStringLiteral("C007"), QStringLiteral("茶杯"), QStringLiteral("隻"), QStringLiteral("6"),
             QStringLiteral("25.00"), QStringLiteral("150.00"), QStringLiteral("150.00")},
        };
        return row >= 0 && row < 4 ? rows[row].value(col) : QString();
    }
    // Fixed widths, alignment and font, so the designer's layout does not depend on a real grid's
    // look.
    int colWidth(int) const override { return 64; }
    Qt::Alignment colAlignment(int) const override { return Qt::AlignLeft; }
    int rowHeight() const override { return 20; }
    QFont cellFont() const override { return QFont(); }
};

} // namespace

int InvoiceData::recordCount() const
{
    // The grid's row 0 is its header, so a grid of 4 rows gives 3 records. std::max keeps a grid
    // with no rows at 0 rather than -1, and a null grid also gives 0.
    return m_lines ? std::max(0, m_lines->rowCount() - 1) : 0;
}

QString InvoiceData::value(const QString& field, int record) const
{
    // Line fields are checked before labels; a line field asked for outside 0..recordCount()-1
    // gives empty text. For the sample, value("amount", 0) reads cell(6, 1), which is "240.00".
    for (const LineField& line : kLineFields)
        if (field == QLatin1String(line.name))
            return m_lines && record >= 0 && record < recordCount() ? m_lines->cell(line.column, record + 1)
                                                                    : QString();
    // Built on each call from pointers into m_labels, so the label texts are not copied until one
    // is returned.
    const std::pair<const char*, const QString*> labels[] = {
        {"invoice_no", &m_labels.invoice_no},   {"date", &m_labels.date},
        {"dayMonth", &m_labels.dayMonth},       {"year", &m_labels.year},
        {"employee", &m_labels.employee},       {"customer_name", &m_labels.customer_name},
        {"totalAmount", &m_labels.totalAmount}, {"payment", &m_labels.payment},
        {"remark", &m_labels.remark},           {"totalQuantity", &m_labels.totalQuantity},
    };
    for (const auto& [name, text] : labels)
        if (field == QLatin1String(name))
            return *text;
    return QString();
}

QString dayMonthText(const QDate& date)
{
    return date.toString(QStringLiteral("dd/MM"));
}

const InvoiceData& sampleInvoiceData()
{
    static const SampleLines lines;
    // The labels follow InvoiceLabels' field order. totalQuantity "9" is 2 + 1 + 6 of the sample's
    // quantity column, and totalAmount "758.00" is 228 + 380 + 150 of its column 7.
    static const InvoiceData data(&lines, {QStringLiteral("123456"), QStringLiteral("2026/03/05"),
                                           QStringLiteral("05/03"), QStringLiteral("6"), QStringLiteral("陳小明"),
                                           QStringLiteral("美好公司"), QStringLiteral("758.00"), QStringLiteral("現金"),
                                           QStringLiteral("備註"), QStringLiteral("9")});
    return data;
}

QString TReceiptFRForm::templatePath()
{
    return QFile::decodeName(database.applicationRoot) + QStringLiteral("/invoice.fr3");
}

TReceiptFRForm::TReceiptFRForm(QWidget* owner) : m_owner(owner)
{
    // A message from the load is shown over owner, but the loaded report is kept and used anyway.
    TemplateLoad load = loadReportTemplate(templatePath());
    report = std::move(load.report);
    if (!load.message.isEmpty())
        showMessageBox(load.message, owner);
}

TReceiptFRForm::~TReceiptFRForm()
{
    // Saves only if FormDestroy has not already run, so an explicit FormDestroy followed by
    // destruction writes the template once.
    if (!m_destroyed)
        FormDestroy();
}

void TReceiptFRForm::printButtonClick(const InvoiceData& data)
{
    PrintCanvas canvas;
    // The print time, as HH:mm:ss, is passed into the layout.
    layOutReport(canvas, report, data, currentDateTime().toString(QStringLiteral("HH:mm:ss")));
    const PrintStatus status = printInvoicePages(canvas);
    if (status.failed())
        showPlatformMessage(printMessage(status), m_owner);
}

void TReceiptFRForm::designButtonClick()
{
    // The designer previews with the sample sale. Its print callback uses the same output and
    // failure message as printButtonClick.
    TReportDesignerForm designer(m_owner, report, sampleInvoiceData(), [this](const PrintCanvas& canvas) {
        const PrintStatus status = printInvoicePages(canvas);
        if (status.failed())
            showPlatformMessage(printMessage(status), m_owner);
    });
    designer.exec();
    // The designer's template is taken back whatever way the dialog ended.
    report = designer.report();
}

void TReceiptFRForm::FormDestroy()
{
    // Set before saving, so the destructor does not try again even when this save fails.
    m_destroyed = true;
    const FileStatus status = saveReportTemplate(templatePath(), report);
    if (!status.ok())
        showMessageBox(QStringLiteral("無法儲存發票範本.\n") + status.reason, m_owner);
}
