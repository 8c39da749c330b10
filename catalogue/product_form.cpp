/*
 * Edits one product record in a dialog built on RecordEditor. The controls are made by object name
 * and found again with findChild, and productFields binds each named control to a Product member
 * for showing, reading and merging. Units, categories and discount tiers added or removed here are
 * held in the form and stored only through checkKeptChanges, writeKeptChanges and mergeInto;
 * afterSave then clears them on a commit or restores their temporary keys otherwise. A new tier
 * shows a temporary key in the grid's id column until writeKeptChanges inserts it and puts its
 * stored id in that cell. categoryChange proposes an id from the category's prefix and count, and
 * renewProposedCode replaces that proposal when the code is taken.
 */
#include "catalogue/product_form.h"

#include "catalogue/category_form.h"
#include "catalogue/label_screen.h"
#include "platform/big5.h"
#include "platform/connect_handler.h"
#include "platform/form_action.h"
#include "platform/form_controls.h"
#include "platform/grid.h"
#include "shop/number_text.h"
#include "shop/zorvo_cursor.h"
#include "shop/zorvo_database.h"
#include "shop/zorvo_insert.h"
#include "shop/zorvo_query.h"
#include "ui/category_combo.h"
#include "ui/dialogs.h"
#include "ui/screen_openers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Category and unit first: another program can have removed the records they name.
const std::vector<FieldBinding<Product>>& productFields()
{
    // Built once. Each entry ties an object name made in buildControls to a Product member, with
    // the text shown when that box cannot be read. The same list feeds showRecord, readRecord,
    // shownFields and mergeFields.
    static const std::vector<FieldBinding<Product>> fields = {
        labelled(QStringLiteral("類別"), bindChoice("category", &Product::category, QStringLiteral("類別錯誤"))),
        labelled(QStringLiteral("單位"), bindChoice("unit", &Product::unit, QStringLiteral("單位錯誤."))),
        labelled(QStringLiteral("買入價格"), bindNumber("averagePrice", &Product::averagePrice, NumberShown::money,
                                                        QStringLiteral("銷售成本錯誤."))),
        labelled(QStringLiteral("賣出價格"),
                 bindNumber("salePrice", &Product::salePrice, NumberShown::money, QStringLiteral("銷售價格錯誤."))),
        labelled(QStringLiteral("最低銷售價格"), bindNumber("minPrice", &Product::minPrice, NumberShown::money,
                                                            fieldRefusal(QStringLiteral("最低銷售價格")))),
        labelled(QStringLiteral("最低存量"),
                 bindNumber("bound", &Product::bound, NumberShown::quantity, fieldRefusal(QStringLiteral("最低存量")))),
        labelled(QStringLiteral("現存量"), bindNumber("totalQuantity", &Product::totalQuantity, NumberShown::quantity,
                                                      fieldRefusal(QStringLiteral("現存量")))),
        labelled(QStringLiteral("期初存量"), bindNumber("initStock", &Product::initStock, NumberShown::quantity,
                                                        fieldRefusal(QStringLiteral("期初存量")))),
        labelled(QStringLiteral("利潤佣金"), bindNumber("commission", &Product::commission, NumberShown::money2,
                                                        fieldRefusal(QStringLiteral("利潤佣金")))),
        labelled(QStringLiteral("編號"), bindText("id", &Product::id)),
        labelled(QStringLiteral("名稱"), bindText("name", &Product::name)),
        labelled(QStringLiteral("條碼"), bindText("barcode", &Product::barcode)),
        labelled(QStringLiteral("形容"), bindText("description", &Product::description)),
        labelled(QStringLiteral("可銷售"), bindCheck("canSale", &Product::canSale)),
    };
    return fields;
}

// True when any product names this category in its "category" field; used to refuse deleting a
// category in use.
bool productsInCategory(dbReference<ProductCategory> category)
{
    return categoryInUse<Product>(category, "category");
}

// These lookups find controls by the object names given in buildControls; Qt's findChild returns
// null for a name that is not there.
QLineEdit* edit(QWidget* form, const char* name)
{
    return form->findChild<QLineEdit*>(QLatin1String(name));
}

QComboBox* combo(const QWidget* form, const char* name)
{
    return form->findChild<QComboBox*>(QLatin1String(name));
}

StringGrid* tierGrid(const QWidget* form)
{
    return form->findChild<StringGrid*>(QStringLiteral("grid"));
}

// Column 0 holds either a stored Discount id or a temporary key from addDiscountButtonClick.
QStringList tierRow(oid_t id, const Discount& tier)
{
    return {QString::number(id), QString::fromStdString(quantityText(tier.quantity)),
            QString::fromStdString(roundText(tier.price))};
}

} // namespace

// Controls are built first, because the actions, the layout and the category editor all find them
// by name. The category editor keeps its edits until save and calls categoryChange after a
// category edit, which refreshes the proposed id.
TProductForm::TProductForm(QWidget* owner) : RecordEditor(owner, "product")
{
    setObjectName(QStringLiteral("ProductForm"));
    setWindowTitle(QStringLiteral("貨品表格"));
    buildControls();
    buildEditorActions();
    buildLayout();
    m_categories = std::make_unique<CategoryComboEditor<ProductCategory>>(
        combo(this, "category"), this,
        categoryFormSteps<ProductCategory>(&productsInCategory, QStringLiteral("還有貨品使用這類別, 不能刪除."),
                                           [this] { categoryChange(); }),
        CategoryChanges::kept);
    fillCategoryCombo<ProductCategory>(combo(this, "category"));
    fillCategoryCombo<Unit>(combo(this, "unit"));
    // The first unit is chosen so that a new product starts with a unit.
    if (combo(this, "unit")->count() > 0)
        combo(this, "unit")->setCurrentIndex(0);
    // The report button works only when a product sales report opener is registered.
    findChild<QPushButton*>(QStringLiteral("reportButton"))->setEnabled(bool(screenOpeners().productSalesReport));
    resize(800, 600);
    // On an 800×600 screen the window is maximized instead of sized.
    if (const QScreen* screen = this->screen(); screen != nullptr && screen->size() == QSize(800, 600))
        setWindowState(Qt::WindowMaximized);
}

TProductForm::~TProductForm() = default;

// quantity and price are the tier entry boxes, upper-cased along with barcode and id. The numeric
// fields start at "0", and canSale starts checked.
void TProductForm::buildControls()
{
    for (const char* name : {"category", "unit"}) {
        auto* list = new QComboBox(this);
        list->setObjectName(QLatin1String(name));
    }
    for (const char* name : {"barcode", "id", "quantity", "price"})
        makeUpperCase(newNamedEdit(this, name));
    newNamedEdit(this, "name");
    for (const char* name :
         {"averagePrice", "salePrice", "commission", "initStock", "bound", "totalQuantity", "minPrice"})
        newNamedEdit(this, name)->setText(QStringLiteral("0"));
    auto* description = new QPlainTextEdit(this);
    description->setObjectName(QStringLiteral("description"));
    auto* canSale = new QCheckBox(QStringLiteral("可銷售"), this);
    canSale->setObjectName(QStringLiteral("canSale"));
    canSale->setChecked(true);

    // Tier grid: a header row, one row selectable at a time, and a narrow id column.
    auto* grid = new StringGrid(this);
    grid->setObjectName(QStringLiteral("grid"));
    grid->setColCount(3);
    grid->setRowHeight(20);
    grid->setSelectionKind(GridSelection::row);
    const std::pair<const char16_t*, int> columns[] = {{u"ID", 1}, {u"數量", 100}, {u"價格", 100}};
    for (int col = 0; col < 3; ++col) {
        grid->setCell(col, 0, QString::fromUtf16(columns[col].first));
        grid->setColWidth(col, columns[col].second);
    }

    const std::pair<const char*, const char16_t*> buttons[] = {
        {"addCat", u"加入類別"},          {"editCat", u"更改類別"},        {"deleteCat", u"刪除類別"},
        {"addUnit", u"加入單位"},         {"editUnit", u"更改單位"},       {"deleteUnit", u"刪除單位"},
        {"addDiscountButton", u"加"},     {"removeDiscountButton", u"減"}, {"addDiscountButton2", u"加"},
        {"removeDiscountButton2", u"減"}, {"reportButton", u"貨品報表"},
    };
    for (const auto& [name, caption] : buttons)
        newNamedButton(this, name, QString::fromUtf16(caption));

    // Both pairs of add and remove buttons run the same two handlers.
    const std::pair<const char*, void (TProductForm::*)()> clicks[] = {
        {"addCat", &TProductForm::addCatClick},
        {"editCat", &TProductForm::editCatClick},
        {"deleteCat", &TProductForm::deleteCatClick},
        {"addUnit", &TProductForm::addUnitClick},
        {"editUnit", &TProductForm::editUnitClick},
        {"deleteUnit", &TProductForm::deleteUnitClick},
        {"addDiscountButton", &TProductForm::addDiscountButtonClick},
        {"removeDiscountButton", &TProductForm::removeDiscountButtonClick},
        {"addDiscountButton2", &TProductForm::addDiscountButtonClick},
        {"removeDiscountButton2", &TProductForm::removeDiscountButtonClick},
        {"reportButton", &TProductForm::reportButtonClick},
    };
    for (const auto& [name, handler] : clicks)
        connectHandler(findChild<QPushButton*>(QLatin1String(name)), &QPushButton::clicked, this, handler);
    // activated is emitted only when the user picks an item, so filling the combo or choosing a
    // category in code does not overwrite the id boxes.
    connectHandler(combo(this, "category"), &QComboBox::activated, this, &TProductForm::categoryChange);
    // Enter in the price box adds the tier.
    connectHandler(edit(this, "price"), &QLineEdit::returnPressed, this, &TProductForm::addDiscountButtonClick);
    // The order Enter moves the focus through, ending in the tier quantity box.
    moveFocusOnEnter({combo(this, "category"), combo(this, "unit"), edit(this, "barcode"), edit(this, "name"),
                      edit(this, "averagePrice"), edit(this, "salePrice"), edit(this, "commission"),
                      edit(this, "initStock"), edit(this, "bound"), edit(this, "totalQuantity"), edit(this, "minPrice"),
                      edit(this, "quantity")});
}

// The left grid puts labels and fields in rows 0 to 12 (minPrice is row 11), with the category and
// unit buttons beside rows 0 and 1. canSale goes on row 13. The tier grid spans rows 1 to 4 on the
// right.
void TProductForm::buildLayout()
{
    auto* fields = new QGridLayout;
    const auto child = [this](const char* name) { return findChild<QWidget*>(QLatin1String(name)); };
    const auto buttons = [&](std::initializer_list<const char*> names) {
        auto* row = new QHBoxLayout;
        for (const char* name : names)
            row->addWidget(child(name));
        return row;
    };
    const std::pair<const char16_t*, const char*> rows[] = {
        {u"類別:", "category"},
        {u"單位:", "unit"},
        {u"條碼:", "barcode"},
        {u"編號:", "id"},
        {u"名稱:", "name"},
        {u"買入價格:", "averagePrice"},
        {u"賣出價格:", "salePrice"},
        {u"利潤佣金:", "commission"},
        {u"期初存量:", "initStock"},
        {u"最低存量:", "bound"},
        {u"現存量:", "totalQuantity"},
        {u"最低銷售價格:", "minPrice"},
        {u"形容:", "description"},
    };
    int row = 0;
    for (const auto& [label, name] : rows) {
        fields->addWidget(new QLabel(QString::fromUtf16(label), this), row, 0);
        fields->addWidget(child(name), row, 1);
        ++row;
    }
    fields->addLayout(buttons({"addCat", "editCat", "deleteCat"}), 0, 2);
    fields->addLayout(buttons({"addUnit", "editUnit", "deleteUnit"}), 1, 2);
    // Row 11 is minPrice's row; the note says 0 sets no minimum sale price.
    fields->addWidget(new QLabel(QStringLiteral("(0代表不設最低銷售價格)"), this), 11, 2);
    fields->addWidget(child("canSale"), row++, 1);

    auto* tiers = new QGridLayout;
    tiers->addWidget(new QLabel(QStringLiteral("特別折扣:"), this), 0, 0);
    tiers->addWidget(child("grid"), 1, 0, 4, 1);
    tiers->addWidget(new QLabel(QStringLiteral("折扣數量:"), this), 1, 1);
    tiers->addWidget(child("quantity"), 1, 2);
    tiers->addWidget(new QLabel(QStringLiteral("折扣價格:"), this), 2, 1);
    tiers->addWidget(child("price"), 2, 2);
    tiers->addLayout(buttons({"addDiscountButton", "removeDiscountButton"}), 3, 2);
    tiers->addLayout(buttons({"addDiscountButton2", "removeDiscountButton2"}), 4, 2);
    tiers->addWidget(child("reportButton"), 5, 2);

    auto* actions = new QHBoxLayout;
    QAction* printAction = addFormAction(this, "printAction", QStringLiteral("列印條碼 F11"), Qt::Key_F11,
                                         &TProductForm::printActionExecute);
    // saveAction, cancelAction and helpAction come from buildEditorActions, which the constructor
    // runs before this.
    for (QAction* action : {saveAction, cancelAction, helpAction, printAction})
        actions->addWidget(newActionButton(this, action));

    auto* columns = new QHBoxLayout;
    columns->addLayout(fields, 3);
    columns->addLayout(tiers, 2);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(columns, 1);
    layout->addLayout(actions);
}

dbReference<ProductCategory> TProductForm::chosenCategory() const
{
    return ::chosenCategory<ProductCategory>(combo(this, "category"));
}

void TProductForm::chooseCategory(dbReference<ProductCategory> category)
{
    chooseCategoryId(combo(this, "category"), category.getOid());
}

// A new product has its current quantity disabled, and an existing one its initial stock. Stock
// can thus be typed only as the starting stock of a new product, or as the current quantity of a
// stored one.
void TProductForm::lockStock(bool newProduct)
{
    edit(this, newProduct ? "totalQuantity" : "initStock")->setEnabled(false);
}

// Only a new product gets a proposal; an edited product keeps its id. The code is the category
// prefix followed by its count: prefix "A" and count 12 give "A12". Barcode and name get the code
// only when they are empty.
void TProductForm::categoryChange()
{
    const ReadsEndedOnReturn reads;
    const std::optional<ProductCategory> category = m_categories->chosenRecord();
    if (!category || m_editing)
        return;
    const QString code = fromBig5(category->initString) + QString::number(category->count);
    edit(this, "id")->setText(code);
    for (const char* name : {"barcode", "name"}) {
        if (edit(this, name)->text().isEmpty())
            edit(this, name)->setText(code);
    }
    // Remembered so renewProposedCode can tell that the id box still holds the proposal.
    m_proposedCode = code;
}

void TProductForm::renewProposedCode(const std::function<bool(const QString& code)>& taken)
{
    // Acts only on a new product whose id box still shows the untouched proposal.
    if (m_editing || m_proposedCode.isEmpty() || edit(this, "id")->text() != m_proposedCode)
        return;
    const std::optional<ProductCategory> category = m_categories->chosenRecord();
    if (!category)
        return;
    // freeProposedCode picks a code that taken rejects; only the boxes still equal to the old
    // proposal are updated.
    const QString code = freeProposedCode(fromBig5(category->initString), category->count, taken);
    for (const char* name : {"id", "barcode", "name"}) {
        if (edit(this, name)->text() == m_proposedCode)
            edit(this, name)->setText(code);
    }
    m_proposedCode = code;
}

bool TProductForm::saveChecks()
{
    // Checked in this order, and only the first failure is shown. An index below 0 means nothing
    // is chosen.
    const std::pair<bool, const char16_t*> checks[] = {
        {isBlankText(edit(this, "name")->text()), u"名稱錯誤"},
        {isBlankText(edit(this, "id")->text()), u"編號錯誤"},
        {combo(this, "category")->currentIndex() < 0, u"類別錯誤"},
        {combo(this, "unit")->currentIndex() < 0, u"單位錯誤."},
    };
    for (const auto& [refused, message] : checks) {
        if (refused) {
            showMessageBox(QString::fromUtf16(message), this);
            return false;
        }
    }
    return true;
}

void TProductForm::productToForm(dbReference<Product> record)
{
    zorvoCursor<Product> cursor;
    const Product* stored = cursor.at(record);
    // A record that no longer exists leaves the form as it was.
    if (stored == nullptr)
        return;
    showRecord(this, productFields(), *stored);
    fillTiers(*stored);
    // The shown values are recorded so mergeInto can apply only what was typed over the stored
    // record. m_editing then stops the id proposals.
    m_shown = shownFields(this, productFields(), *stored, m_arena);
    m_shownKey = listedKey(*stored);
    m_editing = true;
}

// Tiers whose records are gone are left out, so storing the product drops them.
void TProductForm::fillTiers(const Product& product)
{
    StringGrid* grid = tierGrid(this);
    // Only the header row is kept before the stored tiers are added again.
    grid->setRowCount(1);
    zorvoCursor<Discount> tiers;
    for (size_t i = 0; i < product.discounts.length(); ++i) {
        const dbReference<Discount> ref = product.discounts[i];
        // A reference whose record id is not valid is skipped before it is read.
        if (!database.isValidRecordId(ref))
            continue;
        if (const Discount* tier = tiers.at(ref))
            grid->addRow(tierRow(ref.getOid(), *tier));
    }
}

bool TProductForm::formToProduct(Product& record)
{
    // Reads into a copy, so a refused box leaves record unchanged.
    Product read = record;
    if (!readRecord(this, productFields(), read, m_arena))
        return false;
    const StringGrid* grid = tierGrid(this);
    // The tier list is rebuilt from the grid's id column in row order, whether a cell holds a
    // stored id or a temporary key.
    read.discounts = dbArray<dbReference<Discount>>();
    for (int row = 1; row < grid->rowCount(); ++row)
        read.discounts.append(dbReference<Discount>(grid->cell(0, row).toUInt()));
    record = read;
    return true;
}

void TProductForm::addCatClick()
{
    const ReadsEndedOnReturn reads;
    // categoriesChanged is set only when the category editor reports a kept edit.
    if (m_categories->addCategory())
        categoriesChanged = true;
}

void TProductForm::editCatClick()
{
    const ReadsEndedOnReturn reads;
    if (m_categories->changeCategory())
        categoriesChanged = true;
}

void TProductForm::deleteCatClick()
{
    const ReadsEndedOnReturn reads;
    if (m_categories->deleteCategory())
        categoriesChanged = true;
}

// A refused unit drops nothing: the categories, units and tiers added before it stay kept.
void TProductForm::addUnitClick()
{
    const ReadsEndedOnReturn reads;
    QString typed;
    // A cancelled or empty entry does nothing.
    if (!inputTextBox(QStringLiteral("請輸入新單位:"), typed, this) || typed.isEmpty())
        return;
    const Big5Result name = toBig5(typed);
    // A name that cannot be written in Big5 is refused with the converter's reason.
    if (!name.ok) {
        showMessageBox(big5RefusalText(name), this);
        return;
    }
    if (m_units.nameListed(name.bytes.c_str())) {
        showMessageBox(QStringLiteral("單位已存在."), this);
        return;
    }
    Unit unit;
    unit.name = m_units.arena().put(name.bytes.c_str());
    // The unit is kept in m_units rather than stored; the combo is refilled with the new unit
    // chosen.
    m_units.fill(combo(this, "unit"), m_units.add(unit));
    combo(this, "unit")->setFocus();
}

void TProductForm::editUnitClick()
{
    const ReadsEndedOnReturn reads;
    const oid_t chosen = chosenCategoryId(combo(this, "unit"));
    const std::optional<Unit> stored = m_units.listed(chosen);
    if (!stored) {
        showMessageBox(QStringLiteral("請先選擇要更改的單位."), this);
        return;
    }
    const std::string storedName = stored->name;
    const std::vector<FieldValue> shown = fieldValues(m_units.fields(), *stored);
    QString typed = fromBig5(storedName);
    // Asks again after each refusal until a valid name is given or the box is cancelled.
    while (inputTextBox(QStringLiteral("請輸入單位:"), typed, this)) {
        const Big5Result name = toBig5(typed);
        if (!name.ok) {
            showMessageBox(big5RefusalText(name), this);
            continue;
        }
        // Keeping the unit's own name is not a duplicate.
        if (name.bytes != storedName && m_units.nameListed(name.bytes.c_str(), chosen)) {
            showMessageBox(QStringLiteral("這單位已存在."), this);
            continue;
        }
        Unit unit;
        unit.name = m_units.arena().put(name.bytes.c_str());
        // The first shown values and the old name go along with the new unit.
        m_units.change(chosen, unit, shown, storedName);
        m_units.fill(combo(this, "unit"), chosen);
        return;
    }
}

void TProductForm::deleteUnitClick()
{
    const ReadsEndedOnReturn reads;
    const oid_t chosen = chosenCategoryId(combo(this, "unit"));
    // Id 0 means no unit is chosen.
    if (chosen == 0) {
        showMessageBox(QStringLiteral("請先選擇要刪除的單位."), this);
        return;
    }
    if (!confirmBox(QStringLiteral("刪除這個單位?"), this))
        return;
    const bool kept = KeptCategories<Unit>::isKeptKey(chosen);
    // A kept key skips the query for products that use the unit.
    if (!kept && categoryInUse<Product>(dbReference<Unit>(chosen), "unit")) {
        showMessageBox(QStringLiteral("有貨品用這個單位, 所以不能刪除."), this);
        return;
    }
    const std::optional<Unit> unit = m_units.listed(chosen);
    if (!unit)
        return;
    showMessageBox(QStringLiteral("單位'") + fromBig5(unit->name) + QStringLiteral("'己被刪除."), this);
    m_units.remove(chosen, unit->name);
    m_units.fill(combo(this, "unit"), 0);
    // After refilling with nothing chosen, the first unit is picked, or none when the list is
    // empty.
    combo(this, "unit")->setCurrentIndex(combo(this, "unit")->count() > 0 ? 0 : -1);
}

void TProductForm::addDiscountButtonClick()
{
    const std::optional<float> quantity = readFloat(edit(this, "quantity")->text());
    const std::optional<float> price = readFloat(edit(this, "price")->text());
    Discount tier;
    tier.quantity = real4(quantity.value_or(0));
    tier.price = real4(price.value_or(0));
    // Both boxes must parse, and the quantity must be above 0; a value nearly equal to 0 counts as
    // 0.
    if (!quantity || !price || nearlyEqual(tier.quantity, 0) || tier.quantity < 0) {
        showMessageBox(QStringLiteral("數量錯誤."), this);
        return;
    }
    if (nearlyEqual(tier.price, 0) || tier.price < 0) {
        showMessageBox(QStringLiteral("金額錯誤."), this);
        return;
    }
    StringGrid* grid = tierGrid(this);
    const QString shown = QString::fromStdString(quantityText(tier.quantity));
    // Duplicates are compared by the shown quantity text, so two quantities that format alike
    // conflict.
    for (int row = 1; row < grid->rowCount(); ++row) {
        if (grid->cell(1, row) == shown) {
            showMessageBox(QStringLiteral("這數量的折扣已存在."), this);
            return;
        }
    }
    // Temporary keys start at kFirstKeptTier and grow by one for each tier added.
    const uint key = kFirstKeptTier + m_nextTierKey++;
    m_addedTiers.emplace_back(key, tier);
    grid->addRow(tierRow(key, tier));
    focusAndSelect(edit(this, "quantity"));
}

void TProductForm::removeDiscountButtonClick()
{
    StringGrid* grid = tierGrid(this);
    const int row = grid->selectedRow();
    // Row 0 is the header, and below 1 means nothing is selected.
    if (row < 1)
        return;
    const QString question = QStringLiteral("刪減特別折扣數量 '") + grid->cell(1, row) + QStringLiteral("' 價格 '") +
                             grid->cell(2, row) + QStringLiteral("' 嗎?");
    if (!confirmBox(question, this))
        return;
    const uint key = grid->cell(0, row).toUInt();
    const auto added = std::find_if(m_addedTiers.begin(), m_addedTiers.end(),
                                    [key](const std::pair<uint, Discount>& tier) { return tier.first == key; });
    // A tier added here and not yet stored is simply dropped; otherwise its stored id is queued
    // for removal at save.
    if (added != m_addedTiers.end())
        m_addedTiers.erase(added);
    else
        m_removedTiers.push_back(key);
    grid->removeRow(row);
}

bool TProductForm::checkKeptChanges()
{
    // The unit check runs only when the category check passes; it refuses a deleted unit still
    // used by a product and a duplicate name.
    return m_categories->check() &&
           m_units.check(
               this, [](dbReference<Unit> unit) { return categoryInUse<Product>(unit, "unit"); },
               QStringLiteral("有貨品用這個單位, 所以不能刪除."), QStringLiteral("單位已存在."));
}

// A tier removed here goes only while the stored product still lists it: another program may have removed it and
// given its id to another product's tier.
void TProductForm::writeKeptChanges(const Product* stored)
{
    m_categories->write();
    m_units.write(combo(this, "unit"));
    // Only ids queued in m_removedTiers and still valid and readable are deleted.
    zorvoCursor<Discount> removed(dbCursorForUpdate);
    for (size_t i = 0; stored != nullptr && i < stored->discounts.length(); ++i) {
        const dbReference<Discount> ref = stored->discounts[i];
        if (std::find(m_removedTiers.begin(), m_removedTiers.end(), ref.getOid()) != m_removedTiers.end() &&
            database.isValidRecordId(ref) && removed.at(ref) != nullptr)
            removed.remove();
    }
    StringGrid* grid = tierGrid(this);
    for (const auto& [key, tier] : m_addedTiers) {
        // Each added tier is inserted, its key is paired with the new id, and the grid's key cell
        // is replaced by that id.
        const oid_t id = insertRecord(tier).getOid();
        m_storedTiers.emplace_back(key, id);
        for (int row = 1; row < grid->rowCount(); ++row) {
            if (grid->cell(0, row).toUInt() == key)
                grid->setCell(0, row, QString::number(id));
        }
    }
}

bool TProductForm::storeKeptChanges()
{
    if (!checkKeptChanges())
        return false;
    // With no stored product, no queued tier is deleted.
    writeKeptChanges(nullptr);
    return true;
}

std::optional<QString> TProductForm::mergeInto(const Product& typed, Product& stored)
{
    // mergeFields runs once, on the same bindings the form shows and reads.
    static const std::vector<FieldMerge<Product>> fields = mergeFields(productFields());
    // A refusal from merging the typed fields is returned before the tiers are touched.
    if (std::optional<QString> refusal = mergeTyped(fields, m_shown, typed, stored))
        return refusal;
    // With no tier added or removed, the stored discount list stays as it is.
    if (m_removedTiers.empty() && m_storedTiers.empty())
        return std::nullopt;
    dbArray<dbReference<Discount>> tiers;
    zorvoCursor<Discount> tier;
    // Keeps the stored tiers that still exist and were not removed here, then adds the newly
    // inserted ones.
    for (size_t i = 0; i < stored.discounts.length(); ++i) {
        const dbReference<Discount> ref = stored.discounts[i];
        if (database.isValidRecordId(ref) && tier.at(ref) != nullptr &&
            std::find(m_removedTiers.begin(), m_removedTiers.end(), ref.getOid()) == m_removedTiers.end())
            tiers.append(ref);
    }
    for (const auto& [key, id] : m_storedTiers)
        tiers.append(dbReference<Discount>(id));
    stored.discounts = tiers;
    return std::nullopt;
}

void TProductForm::afterSave(bool committed)
{
    m_categories->afterSave(committed);
    m_units.afterSave(combo(this, "unit"), committed);
    StringGrid* grid = tierGrid(this);
    for (const auto& [key, id] : m_storedTiers) {
        // On a failed save the stored ids in the grid go back to their temporary keys, so a new
        // attempt inserts those tiers again.
        for (int row = 1; !committed && row < grid->rowCount(); ++row) {
            if (grid->cell(0, row).toUInt() == id)
                grid->setCell(0, row, QString::number(key));
        }
    }
    m_storedTiers.clear();
    // Only a commit ends the pending tier changes; otherwise they stay for the next save.
    if (committed) {
        m_addedTiers.clear();
        m_removedTiers.clear();
    }
}

// The labels show the boxes as they stand, saved or not.
void TProductForm::printActionExecute()
{
    // The label text takes the name, the sale price box prefixed by "價錢: ", and the barcode.
    openLabelScreen(this, QString::fromLatin1(kProductLabelFile), edit(this, "name")->text(),
                    QStringLiteral("價錢: ") + edit(this, "salePrice")->text(), edit(this, "barcode")->text());
}

void TProductForm::reportButtonClick()
{
    // Oid 0 means the product has not been stored yet, so there is nothing to report on.
    if (productRef.getOid() == 0) {
        showMessageBox(QStringLiteral("加入貨品時無法使用這功能, 請儲存, 然後 [更改] 貨品, 才可以使用這功能."), this);
        return;
    }
    if (screenOpeners().productSalesReport)
        screenOpeners().productSalesReport(this, productRef);
}
