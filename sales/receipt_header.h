#pragma once
// What the A4 receipt and the roll receipt share in their layouts: the stored fonts with their designed fallback,
// the one-style fonts of their tables and totals, and the header at the places their setup records give. Only
// draws on a PrintCanvas. User-interface thread.

#include "platform/big5.h"
#include "shop/records.h"

#include <QFont>
#include <QString>
#include <QStringList>

#include <initializer_list>

class PrintCanvas;

// The font a receipt text's record field stands for; 細明體 at 11 pixels when the field holds no font.
QFont receiptFont(const dbArray<int1>& field);

// font at points with only the one style: bold or nothing.
QFont plainFont(QFont font, int points, bool bold = false);

// The canvas draws text in font and colour (a Windows colour value) from here on.
void useFont(PrintCanvas& canvas, const QFont& font, int4 colour);

inline constexpr double kHeaderLineStep = 4; // mm between the lines of a header text

// One text of a receipt's header: its lines from (left, top) down, kHeaderLineStep apart, in its record's font
// and colour.
struct HeaderText
{
    const dbArray<int1>* font;
    int4 colour;
    double left;
    double top; // 0 or less: the text is left out
    QStringList lines;
};

// Draws the texts in the order given.
void drawHeaderTexts(PrintCanvas& canvas, std::initializer_list<HeaderText> texts);

// The header of a receipt, from either setup record: the shop's Chinese and English names, then `between` (the
// A4 receipt's address and footer), then the title with titleMark after it (a voided sale's mark, or nothing).
template <class Setup>
void drawReceiptHeader(PrintCanvas& canvas, const Setup& setup, const QString& titleMark,
                       std::initializer_list<HeaderText> between = {})
{
    drawHeaderTexts(canvas, {{&setup.chineseFont,
                              setup.chineseColor,
                              double(setup.chineseLeft),
                              double(setup.chineseTop),
                              {fromBig5(setup.chinese)}},
                             {&setup.englishFont,
                              setup.englishColor,
                              double(setup.englishLeft),
                              double(setup.englishTop),
                              {fromBig5(setup.english)}}});
    drawHeaderTexts(canvas, between);
    drawHeaderTexts(canvas, {{&setup.titleFont,
                              setup.titleColor,
                              double(setup.titleLeft),
                              double(setup.titleTop),
                              {fromBig5(setup.title) + titleMark}}});
}
