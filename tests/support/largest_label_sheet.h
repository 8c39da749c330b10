#pragma once

// The largest label sheet the bounds allow: 50 x 50 labels of 1 mm, each with a numbered code under its bars and
// three text lines, on pages pages. For the tests and the benchmark of label printing.

#include "catalogue/barcode_form.h"

#include <QLineEdit>

inline void fillLargestLabelSheet(TBarCodeForm& form, int pages)
{
    form.loadSettings(QString::fromLatin1(kProductLabelFile));
    form.barcodeText->setText(QStringLiteral("A"));
    form.length->setText(QStringLiteral("7"));
    form.cellWidth->setText(QStringLiteral("1"));
    form.cellHeight->setText(QStringLiteral("1"));
    form.col->setText(QStringLiteral("50"));
    form.row->setText(QStringLiteral("50"));
    form.pageNo->setText(QString::number(pages));
    for (std::size_t i = 0; i < form.strings.size(); ++i)
        form.strings[i]->setText(QStringLiteral("貨品名稱 %1").arg(i));
}
