#pragma once

// The small steps every form takes to make its controls: each control carries its given name as objectName, so
// tests and the key bindings find it by that name.

#include <QString>

#include <optional>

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

// A stored number shown rounded: the edit shows text and keeps value beside it, so that a box whose text was not
// changed gives back the stored number itself, not the rounded text (an edit of another field must not change
// it). Once the box holds another text, typed or set, that text is the number.
void showNumber(QLineEdit* edit, double value, const QString& text);
// The value of showNumber while the edit still shows its text; nothing once the text differs or none was shown.
std::optional<double> shownNumber(const QLineEdit* edit);
