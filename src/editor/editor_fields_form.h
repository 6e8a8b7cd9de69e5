#pragma once

#include "config/input_checks.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

class QComboBox;
class QDialog;
class QGridLayout;
class QHBoxLayout;
class QPushButton;
class QLabel;
class QLineEdit;
class QObject;
class QWidget;
class tElement;

// What the structure editor's dialogs share: named controls, the checks that
// put the focus on the field at fault before raising, and the element
// number and description that every dialog begins with.
namespace editor_fields {

// Element numbers the dialogs accept, whatever their sign.
inline constexpr int32_t kMaxElementNumber = 2147483646;
// Whatever the structure file reads back between its quotes.
inline constexpr int kTextLength = 255;

template <typename T>
T* Named(T* object, const char* name)
{
    object->setObjectName(QString::fromLatin1(name));
    return object;
}

QComboBox* List(QWidget* parent, const char* name, const QStringList& entries = {});
// A label named labelName for field, in the next row of grid.
void AddRow(QGridLayout* grid, QWidget* parent, const char* labelName, QWidget* field);
// A line edit cut to maxLength by the control itself, with its label in the
// next row of grid.
QLineEdit* EditRow(QGridLayout* grid, QWidget* parent, const char* name, const char* labelName, int maxLength);

// The number (8 characters) and the description (80) every element dialog
// begins with, as rows of grid.
void AddNumberAndDescription(QGridLayout* grid, QWidget* parent, QLineEdit*& id, QLineEdit*& descr);
// The row of OK, the default button, and Cancel, which rejects the dialog;
// leading, when given, stands at the other end of the row.
QHBoxLayout* OkCancelRow(QDialog* dialog, QPushButton*& ok, QPushButton*& cancel, QPushButton* leading = nullptr);
// Runs step; a check that fails shows its text to the operator. True when
// every check passed.
bool Checked(const std::function<void()>& step);

// Focus on the field, then the text as the error.
[[noreturn]] void FailAt(QWidget* field, const QString& text);

// An integer of at least limit: "NotNumeric", or "MinValue" with the limit.
int32_t AtLeast(QLineEdit* field, int32_t limit);
// The trimmed description, written back into the field; a quote of either
// kind: "NotAlpha".
QString Description(QLineEdit* field);
// The number within min..max that no element of the tree but editing has:
// "NotNumeric", "OutOfLimits", "IdUsed".
int32_t ElementNumber(QLineEdit* field, int32_t min, int32_t max, tElement& tree, const tElement* editing);
// The root of the tree the element is in.
tElement& TreeOf(tElement& element);
// Another element than editing (nullptr in insert mode).
bool IsOther(const tElement* found, const tElement* editing);

// A list as the input checks read it: the text of the chosen entry.
class ComboBoxField : public InputField {
public:
    explicit ComboBoxField(QComboBox& list) : fList(list) {}
    QString text() const override;
    void focus() override;

private:
    QComboBox& fList;
};

} // namespace editor_fields
