#pragma once
// The report-template invoice: the sale's lines and labels as the template's data, the template "invoice.fr3" in
// the root directory, its printing and its designer. TReceiptFRForm is never shown: the sale screen makes one to
// print an invoice, the settings screen to open the designer; it writes the template back, when changed, as it
// goes. User-interface thread only; the database is open.

#include "platform/report_template.h"

#include <QDateTime>
#include <QString>

class GridContents;
class QWidget;

// The values the sale screen hands the invoice, as it shows them.
struct InvoiceLabels
{
    QString invoice_no;
    QString date;
    QString dayMonth;
    QString year;
    QString employee;
    QString customer_name;
    QString totalAmount;
    QString payment;
    QString remark;
    QString totalQuantity;
};

// The template's data: one record per line of a grid laid out like the sale screen's line grid (record n is grid
// row n + 1), and the labels. Field names are compared exactly; another name gives an empty value.
class InvoiceData : public ReportData
{
public:
    InvoiceData(const GridContents* lines, InvoiceLabels labels) : m_lines(lines), m_labels(std::move(labels)) {}
    int recordCount() const override;
    QString value(const QString& field, int record) const override;

private:
    const GridContents* m_lines; // not owned; null: no record
    InvoiceLabels m_labels;
};

// "dd/MM" of a date: the fifth of March gives "05/03".
QString dayMonthText(const QDate& date);

// A sample sale of three lines, for the designer.
const InvoiceData& sampleInvoiceData();

class TReceiptFRForm
{
public:
    // Loads the template (writing the built-in one when there is none; setting an unreadable one aside with a
    // message over owner).
    explicit TReceiptFRForm(QWidget* owner);
    ~TReceiptFRForm(); // FormDestroy
    TReceiptFRForm(const TReceiptFRForm&) = delete;
    TReceiptFRForm& operator=(const TReceiptFRForm&) = delete;

    ReportTemplate report;

    // Lays the invoice of data out and prints it to the default printer (through the receipt output).
    void printButtonClick(const InvoiceData& data);
    // The designer on the template, modally; whatever it leaves is kept.
    void designButtonClick();
    // Writes the template back when it differs from the file; a failure says so and leaves the file as it was.
    void FormDestroy();

    static QString templatePath();

private:
    QWidget* m_owner;
    bool m_destroyed = false;
};
