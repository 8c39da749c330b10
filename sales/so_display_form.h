#pragma once

#include <QString>
#include <QWidget>

#include <array>
#include <vector>

class QSplitter;
class StringGrid;

// One line of a sale as the display window shows it.
struct DisplayLine
{
    QString name;
    QString quantity;
    QString amount; // the charged line amount
};

// The sale display window "銷售單顯示": a modeless window for a second monitor showing the six latest sales side by
// side, one per grid, in three panels of two. The slots form a ring: each pushed sale goes into the slot after
// the current one, which is drawn in its own colours. Every showing reloads the six newest stored sales. Closing
// it by its close box stores its place and size in Setting and its widths and panel sizes under ColWidth type 14,
// then commits; it cannot close while a modal screen is up, so that commit never takes an unsaved sale with it.
// Deleting it stores nothing. The main menu owns it. User-interface thread only; the database open.
class TSODisplayForm : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kSlots = 6;

    explicit TSODisplayForm(QWidget* owner);

    // The slots in order: grid11 and grid12 in Panel1 (top), grid21 and grid22 in Panel2, grid31 and grid32 in
    // Panel3 (bottom); the left grids keep a width of their own.
    std::array<StringGrid*, kSlots> slotGrids{};
    StringGrid* grid11 = nullptr;
    StringGrid* grid12 = nullptr;
    StringGrid* grid21 = nullptr;
    StringGrid* grid22 = nullptr;
    StringGrid* grid31 = nullptr;
    StringGrid* grid32 = nullptr;
    QWidget* Panel1 = nullptr;
    QWidget* Panel2 = nullptr;
    QWidget* Panel3 = nullptr;

    // The slot of the most recent sale, 0 to 5.
    int currentSlot = 0;

    // Applies the stored sizes and loads the newest sales (each showing does).
    void FormShow();
    // The sale just saved into the next slot; header follows "單號: " in its caption.
    void pushSale(const std::vector<DisplayLine>& lines, const QString& header);
    // The close box: refused (false) while a modal screen other than the main menu is up; otherwise stores the
    // sizes and commits.
    bool FormClose();

    // The left grids' width and the top and middle panels' heights.
    int leftWidth() const;
    void setLeftWidth(int width);
    void setPanelHeights(int top, int middle);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void applyStoredSizes();
    void loadLatestSales();
    void showSlot(int slot, const QString& caption, const std::vector<DisplayLine>& lines);
    void paintSlots();
    void storeSizes();

    QSplitter* m_panels = nullptr;
    std::array<QSplitter*, 3> m_rows{};
};

// The main menu's opener: the window created unseen over owner.
QWidget* createSaleDisplay(QWidget* owner);

// The sale screen's push after a save: into the main menu's display window when it has one.
void pushSaleToDisplay(const std::vector<DisplayLine>& lines, const QString& header);
