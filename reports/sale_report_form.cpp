/*
 * Builds the sales analysis window around the chart data of sale_chart. The constructor reads the
 * choice lists once into m_lists, fills nine combo boxes from them, sets the default choices and
 * runs the first query. runQuery reads the combo positions through choices, asks saleChart for the
 * bars inside runReading and keeps the result in m_shown. It then calls drawChart, which rebuilds
 * the series, axes and value labels. placeValueLabels puts each label above its bar and runs again
 * whenever the plot area changes; printing grabs the chart view as an image.
 */
#include "reports/sale_report_form.h"

#include "platform/clock.h"
#include "platform/connect_handler.h"
#include "platform/dialogs.h"
#include "platform/form_action.h"
#include "platform/form_controls.h"
#include "platform/print_canvas.h"
#include "platform/print_output.h"
#include "reports/report_widgets.h"
#include "shop/zorvo_database.h"
#include "ui/dialogs.h"
#include "ui/grid_screen.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QGraphicsSimpleTextItem>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedBarSeries>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace {

QComboBox* newList(QWidget* parent, const char* name, const QStringList& items)
{
    auto* list = new QComboBox(parent);
    list->setObjectName(QLatin1String(name));
    list->addItems(items);
    return list;
}

QStringList numbersFrom1(int last)
{
    // Item n is the number n, with "所有" at 0, so a month or day list's current index is the value
    // ChartChoices needs.
    QStringList items{QStringLiteral("所有")};
    for (int n = 1; n <= last; ++n)
        items << QString::number(n);
    return items;
}

QString valueText(double value)
{
    // Whole values show no decimals and others two: 12 shows "12", and 12.5 shows "12.50".
    return QString::number(value, 'f', value == std::trunc(value) ? 0 : 2);
}

} // namespace

TSaleReportForm::TSaleReportForm(QWidget* owner, bool endsReads) : FormDialog(owner), m_endsReads(endsReads)
{
    setObjectName(QStringLiteral("SaleReportForm"));
    setWindowTitle(QStringLiteral("銷售分析報表"));
    QFont font(QStringLiteral("細明體"));
    font.setPixelSize(16);
    setFont(font);
    queryAction =
        addFormAction(this, "queryAction", QStringLiteral("查詢 F2"), Qt::Key_F2, &TSaleReportForm::queryActionExecute);
    helpAction =
        addFormAction(this, "helpAction", QStringLiteral("說明 F1"), Qt::Key_F1, &TSaleReportForm::helpActionExecute);
    printAction = addFormAction(this, "printAction", QStringLiteral("列印 F11"), Qt::Key_F11,
                                &TSaleReportForm::printActionExecute);
    exitAction =
        addFormAction(this, "exitAction", QStringLiteral("退出 F12"), Qt::Key_F12, &TSaleReportForm::exitActionExecute);

    m_chart = new QChart;
    m_chart->legend()->hide();
    m_chart->setBackgroundRoundness(0);
    QFont titleFont(QStringLiteral("細明體"));
    titleFont.setPixelSize(19);
    titleFont.setBold(true);
    m_chart->setTitleFont(titleFont);
    Chart1 = new QChartView(m_chart, this);
    Chart1->setObjectName(QStringLiteral("Chart1"));
    Chart1->setRenderHint(QPainter::Antialiasing);
    // The value labels are free text items placed in chart coordinates, so every resize or plot
    // change must move them again.
    connect(m_chart, &QChart::plotAreaChanged, this, [this] { placeValueLabels(); });

    // The lists are read before buildFilters, which fills the combo boxes from them.
    m_lists = chartLists();
    buildFilters();
    auto* layout = new QVBoxLayout(this);
    // The panel made by buildFilters is found by its object name and placed above the chart, which
    // takes the remaining height.
    layout->addWidget(findChild<QWidget*>(QStringLiteral("filterPanel")));
    layout->addWidget(Chart1, 1);
    resize(800, 600);
    setWindowState(Qt::WindowMaximized);
    // The reads of the lists end with the first query.
    runQuery();
}

TSaleReportForm::~TSaleReportForm() = default;

void TSaleReportForm::buildFilters()
{
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("filterPanel"));
    panel->setFixedHeight(97);
    const QString all = QStringLiteral("所有");
    data = newList(panel, "data", {QStringLiteral("銷售額"), QStringLiteral("銷售量"), QStringLiteral("利潤")});
    record = newList(panel, "record",
                     {QStringLiteral("貨品類別"), QStringLiteral("客戶類別"), QStringLiteral("銷售類別"),
                      QStringLiteral("員工"), QStringLiteral("年"), QStringLiteral("月"), QStringLiteral("日")});
    productCategory = newList(panel, "productCategory", QStringList{all} + m_lists.productCategories.names);
    customerCategory = newList(panel, "customerCategory",
                               QStringList{all, QStringLiteral("非客戶")} + m_lists.customerCategories.names);
    soCategory = newList(panel, "soCategory", QStringList{all} + m_lists.saleTypes.names);
    employee = newList(panel, "employee", QStringList{all} + m_lists.employees.names);
    QStringList years{all};
    for (const int listed : m_lists.years)
        years << QString::number(listed);
    year = newList(panel, "year", years);
    month = newList(panel, "month", numbersFrom1(12));
    day = newList(panel, "day", numbersFrom1(31));

    // Defaults: the day grouping, the current year when it had sales (otherwise "所有"), and the
    // current month, whose number is its item.
    const QDate today = currentDateTime().date();
    record->setCurrentIndex(int(ChartGrouping::day));
    const auto thisYear = std::find(m_lists.years.begin(), m_lists.years.end(), today.year());
    if (thisYear != m_lists.years.end())
        year->setCurrentIndex(1 + int(thisYear - m_lists.years.begin()));
    month->setCurrentIndex(today.month());
    // recordChange is called directly because record was set before its handler is connected; with
    // the day grouping it puts day back to "所有".
    recordChange();
    connectHandler(record, &QComboBox::currentIndexChanged, this, &TSaleReportForm::recordChange);

    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(0, 0, 0, 0);
    const std::pair<const char*, QComboBox*> labelled[] = {
        {"分析數據", data},
        {"資料", record},
        {"貨品類別", productCategory},
        {"客戶類別", customerCategory},
        {"銷售類型", soCategory},
        {"員工", employee},
        {"年", year},
        {"月", month},
        {"日", day},
    };
    int col = 0;
    // Labels take row 0 and their lists row 1, one column each, so col ends at 9 and the button
    // row spans all nine columns.
    for (const auto& [label, list] : labelled) {
        grid->addWidget(new QLabel(QString::fromUtf8(label), panel), 0, col);
        grid->addWidget(list, 1, col);
        ++col;
    }
    int buttonCol = 0;
    auto* buttons = new QHBoxLayout;
    for (QAction* action : {queryAction, helpAction, printAction, exitAction})
        buttons->addWidget(newActionButton(panel, action));
    buttons->addStretch(1);
    grid->addLayout(buttons, 2, buttonCol, 1, col);
}

ChartChoices TSaleReportForm::choices() const
{
    ChartChoices chosen;
    // An empty combo box reports -1, so max keeps the enum casts at 0; the filter lists hold "所有"
    // at item 0.
    chosen.figure = ChartFigure(std::max(0, data->currentIndex()));
    chosen.grouping = ChartGrouping(std::max(0, record->currentIndex()));
    chosen.productCategory = productCategory->currentIndex();
    chosen.customerCategory = customerCategory->currentIndex();
    chosen.saleType = soCategory->currentIndex();
    chosen.employee = employee->currentIndex();
    chosen.year = year->currentIndex();
    chosen.month = month->currentIndex();
    chosen.day = day->currentIndex();
    return chosen;
}

void TSaleReportForm::recordChange()
{
    // The new grouping is read from record itself, and each list is set from the reset choices;
    // lists the grouping does not touch get their own current item back.
    const ChartChoices reset = resetFiltersFor(choices(), ChartGrouping(std::max(0, record->currentIndex())));
    productCategory->setCurrentIndex(reset.productCategory);
    customerCategory->setCurrentIndex(reset.customerCategory);
    soCategory->setCurrentIndex(reset.saleType);
    employee->setCurrentIndex(reset.employee);
    year->setCurrentIndex(reset.year);
    month->setCurrentIndex(reset.month);
    day->setCurrentIndex(reset.day);
}

void TSaleReportForm::runQuery()
{
    const ChartChoices chosen = choices();
    m_shown = SaleChart();
    // The titles are made before the reading, so a reading that fails (made empty) still shows the
    // grouping and filters asked for, with no bars.
    m_shown.title << chartTitleLine(chosen.grouping, chosen.figure) << chartFilterLine(m_lists, chosen);
    // An engine error leaves the titles alone.
    std::optional<SaleChart> made =
        runReading<SaleChart>([&] { return saleChart(m_lists, chosen); }, m_endsReads, this);
    if (made)
        m_shown = std::move(*made);
    drawChart();
    // The message appears only when the reading succeeded and matched no sale; a failed reading
    // shows none here.
    if (made && !m_shown.found)
        showMessageBox(QStringLiteral("沒有資料."), this);
}

void TSaleReportForm::drawChart()
{
    // Series, axes and value labels of the last query are taken off first, so m_valueLabels starts
    // empty and stays one label per bar.
    for (QAbstractSeries* series : m_chart->series())
        m_chart->removeSeries(series);
    for (QAbstractAxis* axis : m_chart->axes())
        m_chart->removeAxis(axis);
    for (QGraphicsSimpleTextItem* label : m_valueLabels)
        delete label;
    m_valueLabels.clear();

    QStringList lines;
    // Title lines are HTML-escaped and joined with <br>, so a name with < or & shows as typed
    // while each line keeps its own row.
    for (const QString& line : m_shown.title)
        lines << line.toHtmlEscaped();
    m_chart->setTitle(lines.join(QStringLiteral("<br>")));
    // With no bars, from no match or a failed reading, only the title is drawn.
    if (m_shown.bars.empty())
        return;

    // One set per bar, stacked on its own category, so each bar takes the colour of its index.
    auto* series = new QStackedBarSeries;
    series->setObjectName(QStringLiteral("Series1"));
    QStringList labels;
    double low = 0, high = 0;
    const int count = int(m_shown.bars.size());
    for (int i = 0; i < count; ++i) {
        const ChartBar& bar = m_shown.bars[size_t(i)];
        auto* set = new QBarSet(bar.label);
        // Each set holds its value only at its own category and 0 elsewhere: with three bars set 1
        // is [0, v1, 0], so stacking shows one coloured bar per category.
        for (int j = 0; j < count; ++j)
            *set << (j == i ? bar.value : 0.0);
        series->append(set);
        labels << bar.label;
        low = std::min(low, bar.value);
        high = std::max(high, bar.value);
    }
    m_chart->addSeries(series);
    auto* categories = new QBarCategoryAxis;
    categories->append(labels);
    m_chart->addAxis(categories, Qt::AlignBottom);
    series->attachAxis(categories);
    auto* values = new QValueAxis;
    // Room above the highest bar (and below the lowest) for its value.
    const double room = std::max(1.0, (high - low) * 0.1);
    values->setRange(low < 0 ? low - room : 0, high + room);
    values->applyNiceNumbers();
    m_chart->addAxis(values, Qt::AlignLeft);
    series->attachAxis(values);
    for (const ChartBar& bar : m_shown.bars) {
        auto* label = new QGraphicsSimpleTextItem(valueText(bar.value), m_chart);
        m_valueLabels.push_back(label);
    }
    placeValueLabels();
}

void TSaleReportForm::placeValueLabels()
{
    const QList<QAbstractSeries*> series = m_chart->series();
    // The plot-area handler can run before drawChart makes the labels, or after a query with no
    // bars, so labels are moved only when there is one per bar.
    if (series.isEmpty() || m_valueLabels.size() != m_shown.bars.size())
        return;
    for (size_t i = 0; i < m_valueLabels.size(); ++i) {
        const double value = m_shown.bars[i].value;
        // Category i sits at x = i; y is the bar's top, or the zero line for a negative bar, and
        // the label is centred there 2 pixels above.
        const QPointF top = m_chart->mapToPosition(QPointF(double(i), std::max(0.0, value)), series.front());
        QGraphicsSimpleTextItem* label = m_valueLabels[i];
        const QRectF box = label->boundingRect();
        label->setPos(top.x() - box.width() / 2, top.y() - box.height() - 2);
    }
}

QStringList TSaleReportForm::valueTexts() const
{
    QStringList texts;
    for (const QGraphicsSimpleTextItem* label : m_valueLabels)
        texts << label->text();
    return texts;
}

QImage TSaleReportForm::chartImage() const
{
    // grab renders the view at its current size, so the image and the print follow the window's
    // size.
    return Chart1->grab().toImage();
}

void TSaleReportForm::queryActionExecute()
{
    runQuery();
}

void TSaleReportForm::printActionExecute()
{
    const QImage image = chartImage();
    PrintCanvas canvas;
    canvas.setOrientation(QPageLayout::Landscape);
    // The chart as on screen, as large as a landscape A4 page takes it with 10 mm all round.
    const QSizeF page = canvas.page(0).drawingSize();
    const double margin = 10;
    const double width = PrintCanvas::pixelsToMillimetres(image.width());
    const double height = PrintCanvas::pixelsToMillimetres(image.height());
    // The smaller of the two ratios keeps the aspect ratio inside the margins; a zero-sized grab
    // prints at scale 1.
    const double scale = width > 0 && height > 0
                             ? std::min((page.width() - 2 * margin) / width, (page.height() - 2 * margin) / height)
                             : 1.0;
    canvas.picture(QPointF(margin, margin), image, scale);
    const PrintStatus status = printToPrinter(canvas, QString());
    // Only a failed print is reported, with the text printMessage makes from the status.
    if (status.failed())
        showPlatformMessage(printMessage(status), this);
}

void TSaleReportForm::helpActionExecute()
{
    helpGridScreen(kSaleChartScreen);
}

void TSaleReportForm::exitActionExecute()
{
    // reject closes the dialog with a rejected result.
    reject();
}
