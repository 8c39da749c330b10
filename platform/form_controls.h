#pragma once

// The small steps every form takes to make its controls: each control carries its given name as objectName, so
// tests and the key bindings find it by that name.

#include <QString>

class QAction;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

QLineEdit* newNamedEdit(QWidget* parent, const char* name);
QLineEdit* newNamedEdit(QWidget* parent, const char* name, const QString& text); // starting with text
QPushButton* newNamedButton(QWidget* parent, const char* name, const QString& caption);
QLabel* newNamedLabel(QWidget* parent, const char* name, const QString& caption);
// A button that shows and runs action (bindButtonToAction).
QPushButton* newActionButton(QWidget* parent, const char* name, QAction* action);
// The same, named after the action: "saveAction" gives "saveButton".
QPushButton* newActionButton(QWidget* parent, QAction* action);

// Selects the edit's text and gives it the focus, ready to be typed over.
void focusAndSelect(QLineEdit* edit);

// A box the user may not change shows silver; one he may change, white.
void setReadOnlyLook(QLineEdit* edit, bool readOnly);

// Letters typed into the edit (or pasted) become upper case; a text the program sets is left as it is.
void makeUpperCase(QLineEdit* edit);
