/*
 * Builds the A4 receipt setup's designed values and writes the receipt records a new database
 * starts with. defaultReceiptSetup converts its fixed texts to Big5 on its first call only,
 * through function-local statics, so every setup it returns points at the same interned strings,
 * and storeDesignedFont packs each designed font into its record field.
 * insertFirstRunReceiptSetups inserts the roll and A4 setups, then adds the designed sale-line
 * widths only when none are stored.
 */
#include "sales/receipt_defaults.h"

#include "platform/big5.h"
#include "platform/font.h"
#include "platform/print_output.h"
#include "sales/a4_receipt.h"
#include "sales/roll_receipt.h"
#include "shop/col_widths.h"
#include "shop/stored_font.h"
#include "shop/zorvo_cursor.h"
#include "shop/zorvo_insert.h"

#include <string>

namespace {

void storeDesignedFont(dbArray<int1>& field, const QString& face, int pixels, bool bold, uint8_t charSet)
{
    LogFont font;
    // Stored negated, so 27 pixels is kept as -27.
    font.height = -pixels;
    font.weight = bold ? kWeightBold : kWeightNormal;
    font.charSet = charSet;
    font.faceName = face;
    const bool stored = storeLogFont(field, font);
    dbAssert(stored); // the designed faces are all Big5
}

const char* big5Text(const char16_t* text)
{
    // Interned for the run: the record points at it until the engine has copied it.
    static std::vector<std::unique_ptr<std::string>> texts;
    // Each call appends a separately owned string, so pointers handed out earlier stay valid when
    // the vector grows: it moves the unique_ptrs, not the strings they own.
    texts.push_back(std::make_unique<std::string>(toBig5(QStringView(text)).bytes));
    return texts.back()->c_str();
}

} // namespace

ReceiptSetup defaultReceiptSetup()
{
    // As statics, the conversions run once and later calls reuse the same pointers.
    static const char* const chinese = big5Text(u"Zorvo科技公司");
    static const char* const english = big5Text(u"Zorvo Technology Company");
    static const char* const address = big5Text(u"地址:\r\n電話:");
    static const char* const title = big5Text(u"收據");
    static const char* const foot = big5Text(u"顧客注意事項:\r\n"
                                             u"(1) 所有退還之貨品, 請於七天內, 帶同發票到任何分店辦理\r\n"
                                             u"(2) 所有貨品概不退回現金, 只能換同等價值貨品\r\n"
                                             u"(3) 本公司保留拒絕退換個別貨品之權利");
    // This face is used for every font except the address (Times New Roman) and the table (Arial,
    // ANSI character set).
    const QString ming = QStringLiteral("細明體");
    ReceiptSetup setup;
    setup.chinese = chinese;
    setup.chineseTop = 10;
    setup.chineseLeft = 85;
    setup.chineseColor = kWindowsColourWindowText;
    storeDesignedFont(setup.chineseFont, ming, 27, true, kCharSetBig5);
    setup.english = english;
    setup.englishTop = 17;
    setup.englishLeft = 70;
    setup.englishColor = kWindowsColourWindowText;
    storeDesignedFont(setup.englishFont, ming, 21, true, kCharSetBig5);
    setup.address = address;
    setup.addressTop = 25;
    setup.addressLeft = 60;
    setup.addressColor = kWindowsColourWindowText;
    storeDesignedFont(setup.addressFont, QStringLiteral("Times New Roman"), 13, false, kCharSetBig5);
    setup.title = title;
    setup.titleTop = 35;
    setup.titleLeft = 100;
    setup.titleColor = kWindowsColourWindowText;
    storeDesignedFont(setup.titleFont, ming, 32, true, kCharSetBig5);
    setup.foot = foot;
    setup.footTop = 120;
    setup.footLeft = 10;
    setup.footColor = kWindowsColourWindowText;
    storeDesignedFont(setup.footFont, ming, 11, false, kCharSetBig5);
    setup.pageHeight = 145;
    setup.pageWidth = 210;
    // Whatever printer is current when this is called, not a stored choice.
    setup.printer = currentPrinterIndex();
    setup.tableTop = 50;
    setup.tableLeft = 10;
    setup.row = 10;
    setup.tableHeight = 20;
    setup.tableColor = kWindowsColourWindowText;
    storeDesignedFont(setup.tableFont, QStringLiteral("Arial"), 13, false, kCharSetAnsi);
    setup.printBorder = false;
    setup.imageTop = 5;
    setup.imageLeft = 10;
    setup.printMethod = true;
    setup.printEmployee = true;
    setup.printRemark = true;
    setup.englishVersion = false;
    return setup;
}

void insertFirstRunReceiptSetups()
{
    // Both setups are inserted every time this runs; only the column widths depend on what is
    // already stored.
    insertRecord(defaultPOSReceiptSetup());
    insertRecord(defaultReceiptSetup());
    if (storedColWidths(kColWidthSaleLines).empty())
        insertColWidths(kColWidthSaleLines, designedSaleLineWidths());
}

std::vector<int> designedSaleLineWidths()
{
    const A4ReceiptTable designed;
    // Column 0 gets width 1 first, so A4 column c lands at sale column c + 1: designed widths {70,
    // 265, …} become {1, 70, 265, …}.
    std::vector<int> widths{1};
    widths.insert(widths.end(), designed.widths.begin(), designed.widths.end());
    return widths;
}
