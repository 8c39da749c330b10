/*
 * Writes customers to rows of the spreadsheet and reads them back. Column gives zero-based sheet
 * columns, and kTextColumns pairs each text column with a Customer member pointer, so export and
 * import walk the same list. On import, readRow checks one row of cells into a CustomerRow in
 * Big5. importCustomerRows then refuses a code already taken and inserts the customer, creating
 * its category when needed. Expiry dates are written by expiryText as "yyyy/MM/dd". expiryMoment
 * reads that form, ISO, or the locale's short date with a four-digit year; readExpiry also
 * requires that a stamp can hold the result.
 */
#include "catalogue/customer_sheet.h"

#include "catalogue/grid_list_form.h"
#include "platform/big5.h"
#include "platform/date_time_text.h"
#include "shop/date_text.h"
#include "shop/number_text.h"
#include "shop/records.h"
#include "shop/referenced_name.h"
#include "shop/zorvo_cursor.h"
#include "shop/zorvo_insert.h"

#include <QRegularExpression>

#include <string>

namespace {

// colCategory is 0 (sheet column A) and colExpiry is 14 (O); kColumns, 15, sizes every exported
// row.
enum Column {
    colCategory,
    colCode,
    colName,
    colAddress1,
    colAddress2,
    colAddress3,
    colAddress4,
    colTelephone,
    colFax,
    colPerson,
    colEmail,
    colWebsite,
    colMark,
    colRemark,
    colExpiry,
    kColumns
};

// The text fields of a Customer in sheet column order from C, remark last.
constexpr std::pair<int, const char * Customer::*> kTextColumns[] = {
    {colName, &Customer::name},         {colAddress1, &Customer::address1}, {colAddress2, &Customer::address2},
    {colAddress3, &Customer::address3}, {colAddress4, &Customer::address4}, {colTelephone, &Customer::telephone},
    {colFax, &Customer::fax},           {colPerson, &Customer::person},     {colEmail, &Customer::email},
    {colWebsite, &Customer::website},   {colRemark, &Customer::remark},
};

// A row of the sheet, read and checked, in Big5.
struct CustomerRow
{
    std::string category, code;
    // texts[i] belongs to kTextColumns[i]: eleven entries, name first and remark last.
    std::string texts[std::size(kTextColumns)];
    double mark = 0;
    dbDateTime expiry;
};

std::optional<CustomerRow> readRow(const QStringList& cells, int sheetRow, QString& error)
{
    SheetRowReader reader(cells, sheetRow, error);
    CustomerRow row;
    // The third argument marks a required cell. Category and code are both required; only the code
    // is trimmed of blanks, so " A01 " is stored as "A01".
    if (!reader.big5(colCategory, reader.cell(colCategory), true, row.category) ||
        !reader.big5(colCode, trimBlanks(reader.cell(colCode)), true, row.code))
        return std::nullopt;
    for (size_t i = 0; i < std::size(kTextColumns); ++i) {
        const int col = kTextColumns[i].first;
        // Among the text columns only the name is required; the others may be blank.
        if (!reader.big5(col, reader.cell(col), col == colName, row.texts[i]))
            return std::nullopt;
    }
    if (!reader.number(colMark, row.mark))
        return std::nullopt;
    // A blank expiry is refused with its own word before the date is parsed.
    if (trimBlanks(reader.cell(colExpiry)).isEmpty()) {
        reader.refuse(colExpiry, QStringLiteral("空白"));
        return std::nullopt;
    }
    const std::optional<QDateTime> expiry = expiryMoment(reader.cell(colExpiry), QLocale());
    if (!expiry) {
        reader.refuse(colExpiry, QStringLiteral("'%1' 不是日期").arg(reader.cell(colExpiry)));
        return std::nullopt;
    }
    // A day past what the stored stamp keeps (a "never expires" 2099-12-31) is refused in words that name the last.
    if (const QString unstorable = unstorableDateText(*expiry, trimBlanks(reader.cell(colExpiry)));
        !unstorable.isEmpty()) {
        reader.refuse(colExpiry, unstorable);
        return std::nullopt;
    }
    row.expiry = toDbDateTime(*expiry);
    return row;
}

bool customerWith(const std::string& code)
{
    dbQuery query;
    // Counts the customers whose code equals code. Inserts from earlier rows are in the same open
    // transaction, so a code repeated further down the sheet is found too.
    query = "id=", code.c_str();
    zorvoCursor<Customer> customers;
    return customers.select(query) > 0;
}

// The locale's short date with every year field four digits wide.
QString fourDigitYearFormat(const QLocale& locale)
{
    // Each run of y becomes yyyy. For example, "d/M/yy" turns into "d/M/yyyy", and "yyyy" stays as
    // it is.
    static const QRegularExpression years(QStringLiteral("y+"));
    return dateFormat(locale).replace(years, QStringLiteral("yyyy"));
}

// A date whose year the text gives in four digits.
std::optional<QDate> dateOf(const QString& text, const QString& format)
{
    // The text must hold a run of exactly four digits, bounded by non-digits or by its ends.
    // "2024/5/1" matches; "24/5/1" does not.
    static const QRegularExpression fourDigits(QStringLiteral("(^|\\D)\\d{4}(\\D|$)"));
    const QDate date = QDate::fromString(text, format);
    // Any one of the three tests refuses the date. For example, a text parsed as year 24 fails the
    // year test even when the format was accepted.
    if (!date.isValid() || date.year() < 1000 || !fourDigits.match(text).hasMatch())
        return std::nullopt;
    return date;
}

} // namespace

QStringList customerSheetTitles()
{
    return {QStringLiteral("類別"),   QStringLiteral("編號"),   QStringLiteral("名稱"),    QStringLiteral("地址一"),
            QStringLiteral("地址二"), QStringLiteral("地址三"), QStringLiteral("地址四"),  QStringLiteral("電話"),
            QStringLiteral("傳真"),   QStringLiteral("聯絡人"), QStringLiteral("電郵"),    QStringLiteral("網址"),
            QStringLiteral("總值分"), QStringLiteral("備註"),   QStringLiteral("到期日期")};
}

QStringList customerSheetRow(oid_t id)
{
    zorvoCursor<Customer> cursor;
    const Customer* customer = cursor.at(dbReference<Customer>(id));
    // A customer that cannot be read gives a row of fifteen empty cells.
    if (customer == nullptr)
        return QStringList(kColumns, QString());
    QStringList row(kColumns, QString());
    row[colCategory] = referencedName(customer->category);
    row[colCode] = fromBig5(customer->id);
    for (const auto& [col, field] : kTextColumns)
        row[col] = fromBig5(customer->*field);
    row[colMark] = QString::fromStdString(generalText(customer->mark));
    row[colExpiry] = expiryText(customer->expireDate);
    return row;
}

QString expiryText(dbDateTime expiry)
{
    // The seconds are read in local time and only the date is kept. For example, 13:00 on 1 May
    // 2024 is written as "2024/05/01".
    return QDateTime::fromSecsSinceEpoch(expiry.getTime()).date().toString(QStringLiteral("yyyy/MM/dd"));
}

std::optional<dbDateTime> readExpiry(const QString& text, const QLocale& locale)
{
    const std::optional<QDateTime> moment = expiryMoment(text, locale);
    if (!moment)
        return std::nullopt;
    const dbDateTime stamp = toDbDateTime(*moment);
    // A moment that parses but lies outside what a stamp holds gives nothing.
    if (!stamp.isValid())
        return std::nullopt;
    return stamp;
}

std::optional<QDateTime> expiryMoment(const QString& text, const QLocale& locale)
{
    const QString cell = trimBlanks(text);
    std::optional<QDate> date;
    QTime time(0, 0);
    // ISO is picked when the text has at least ten characters and '-' at index 4. In "2024-05-01
    // 13:00:00" the first ten give the date and " 13:00:00" the time; any other tail, such as
    // "T13:00", fails.
    if (cell.size() >= 10 && cell[4] == u'-') {
        date = dateOf(cell.left(10), QStringLiteral("yyyy-MM-dd"));
        if (cell.size() > 10) {
            time = QTime::fromString(cell.mid(10), QStringLiteral(" HH:mm:ss"));
            if (!time.isValid())
                return std::nullopt;
        }
    } else {
        // The slash form is tried first and takes one- or two-digit month and day, so "2024/5/1"
        // and "2024/05/01" both read; the locale form comes next.
        date = dateOf(cell, QStringLiteral("yyyy/M/d"));
        if (!date)
            date = dateOf(cell, fourDigitYearFormat(locale));
    }
    if (!date)
        return std::nullopt;
    return QDateTime(*date, time);
}

SheetImport importCustomerRows(const std::vector<QStringList>& rows, const std::function<void(int row)>& progress)
{
    // importSheetRows walks the rows. Returning false stops the import, with result.error set.
    return importSheetRows(rows, progress, [](const QStringList& cells, int sheetRow, SheetImport& result) {
        const std::optional<CustomerRow> row = readRow(cells, sheetRow, result.error);
        if (!row)
            return false;
        if (customerWith(row->code)) {
            result.error = sheetCellName(sheetRow, colCode) + QStringLiteral("客戶編號 '") + fromBig5(row->code) +
                           QStringLiteral("' 已存在, 匯入失敗.");
            return false;
        }
        // This is the template for a category not yet on file: count 1, everything else default.
        // namedOrNew either returns the named category or creates one from it.
        CustomerCategory category;
        category.count = 1;
        Customer customer{};
        customer.category = namedOrNew(row->category, category);
        // These char pointers borrow row's strings, which stay alive until insertRecord has
        // returned.
        customer.id = row->code.c_str();
        for (size_t t = 0; t < std::size(kTextColumns); ++t)
            customer.*kTextColumns[t].second = row->texts[t].c_str();
        customer.mark = row->mark;
        customer.expireDate = RecordDateTime(row->expiry);
        customer.removed = false;
        insertRecord(customer);
        return true;
    });
}
