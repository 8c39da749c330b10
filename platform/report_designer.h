#pragma once
// The invoice template's designer: the page drawn to scale with a sample sale, on which a click selects a text
// object and a drag or the arrow keys move it; beside it, the selected object's field, position, size, font and
// alignment, buttons to add and remove objects, the bands' heights and the page's size and margins, and
// "列印測試", which prints the page as it stands. Shops fit the fields to pre-printed stationery by looking and by
// trial prints. Closing the window keeps the changes in its template. User-interface thread only.

#include "platform/report_template.h"

#include <QDialog>

#include <functional>

class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QPushButton;
class ReportPageView;

class TReportDesignerForm : public QDialog
{
    Q_OBJECT

public:
    // Prints a laid-out page for "列印測試"; the caller's printer and messages.
    using TestPrint = std::function<void(const PrintCanvas& canvas)>;

    // sample is not owned and must outlive the window.
    TReportDesignerForm(QWidget* owner, ReportTemplate report, const ReportData& sample, TestPrint testPrint);
    ~TReportDesignerForm() override;

    const ReportTemplate& report() const { return m_report; }

    // The object selected, as (band, index); index -1 when none.
    ReportBandKind selectedBand() const { return m_band; }
    int selectedObject() const { return m_object; }
    void select(ReportBandKind band, int object);
    // Moves the selected object by millimetres, kept inside its band's width and height.
    void moveSelected(double dx, double dy);

    // Handlers.
    void addButtonClick();
    void removeButtonClick();
    void fontButtonClick();
    void testPrintButtonClick();

    // The field names offered in the field box (ReportData's names).
    static QStringList fieldNames();

    QComboBox* fieldBox = nullptr; // a field name, "(時間)" or "(文字)"
    QLineEdit* textEdit = nullptr; // the fixed text of a text object
    QDoubleSpinBox* xBox = nullptr;
    QDoubleSpinBox* yBox = nullptr;
    QDoubleSpinBox* widthBox = nullptr;
    QDoubleSpinBox* heightBox = nullptr;
    QComboBox* alignBox = nullptr;
    QComboBox* bandBox = nullptr; // the band an added object goes to
    QDoubleSpinBox* headerTopBox = nullptr;
    QDoubleSpinBox* headerHeightBox = nullptr;
    QDoubleSpinBox* dataHeightBox = nullptr;
    QDoubleSpinBox* footerHeightBox = nullptr;
    QDoubleSpinBox* pageWidthBox = nullptr;
    QDoubleSpinBox* pageHeightBox = nullptr;
    QDoubleSpinBox* leftMarginBox = nullptr;
    QDoubleSpinBox* topMarginBox = nullptr;
    QDoubleSpinBox* rightMarginBox = nullptr;
    QDoubleSpinBox* bottomMarginBox = nullptr;
    QPushButton* addButton = nullptr;
    QPushButton* removeButton = nullptr;
    QPushButton* fontButton = nullptr;
    QPushButton* testPrintButton = nullptr;
    ReportPageView* pageView = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildControls();
    void showSelected(); // the panel from the selected object
    void objectEdited(); // the selected object from the panel
    void pageEdited();   // bands and page from their boxes
    void redraw();
    ReportObject* selected();

    ReportTemplate m_report;
    const ReportData& m_sample;
    TestPrint m_testPrint;
    ReportBandKind m_band = ReportBandKind::pageHeader;
    int m_object = -1;
    bool m_showing = false; // the panel is being filled: its edits are not the user's
};
