/*
 * Builds receipt fonts from stored font fields and draws header texts line by line onto a
 * PrintCanvas.
 */
#include "sales/receipt_header.h"

#include "platform/font.h"
#include "platform/print_canvas.h"
#include "shop/stored_font.h"

QFont receiptFont(const dbArray<int1>& field)
{
    LogFont designed;
    // A negative height follows the LOGFONT convention of a character height in pixels.
    designed.height = -11;
    designed.faceName = QStringLiteral("細明體");
    return storedFont(field, designed);
}

QFont plainFont(QFont font, int points, bool bold)
{
    font.setBold(bold);
    font.setItalic(false);
    font.setUnderline(false);
    font.setStrikeOut(false);
    font.setPointSize(points);
    return font;
}

void useFont(PrintCanvas& canvas, const QFont& font, int4 colour)
{
    canvas.setFont(font);
    canvas.setTextColour(colourFromWindows(colour));
}

void drawHeaderTexts(PrintCanvas& canvas, std::initializer_list<HeaderText> texts)
{
    for (const HeaderText& text : texts) {
        // A top of 0 or less leaves the whole text out.
        if (text.top <= 0)
            continue;
        useFont(canvas, receiptFont(*text.font), text.colour);
        for (qsizetype i = 0; i < text.lines.size(); ++i)
            canvas.textOut(text.left, text.top + kHeaderLineStep * double(i), text.lines[i]);
    }
}
