/*
 * Opens the label screen for an editor, with the shop's name as the first line and the caller's
 * texts and barcode in the rest.
 */
#include "catalogue/label_screen.h"

#include "catalogue/barcode_form.h"
#include "platform/big5.h"
#include "shop/records.h"
#include "shop/zorvo_cursor.h"

#include <QLineEdit>

namespace {

QString shopName()
{
    zorvoCursor<Config> config;
    // An empty name when no Config record is selected.
    return config.select() > 0 ? fromBig5(config->regName) : QString();
}

} // namespace

void openLabelScreen(QWidget* owner, const QString& fileName, const QString& line2, const QString& line3,
                     const QString& code)
{
    TBarCodeForm labels(owner);
    labels.loadSettings(fileName);
    labels.strings[0]->setText(shopName());
    labels.strings[1]->setText(line2);
    labels.strings[2]->setText(line3);
    labels.barcodeText->setText(code);
    // Runs after every text is set, so the first preview shows them.
    labels.refreshClick();
    labels.exec();
    labels.saveSettings(fileName);
}
