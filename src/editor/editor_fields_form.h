#pragma once

#include "config/input_checks.h"

#include <QString>
#include <QStringList>

#include <cstdint>

class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QObject;
class QWidget;
class tElement;

// What the structure editor's dialogs share: named controls, the checks that
// put the focus on the field at fault before raising, and the element
// number and description that every dialog begins with.
namespace editor_fields {

template <typename T>
T* Named(T* object, const char* name)
{
    object->setObjectName(QString::fromLatin1(name));
    return object;
}

// A line edit cut to maxLength by the control itself.
QLineEdit* Edit(QWidget* parent, const char* name, int maxLength);
QComboBox* List(QWidget* parent, const char* name, const QStringList& entries = {});
// A label named labelName for field, in the next row of grid.
void AddRow(QGridLayout* grid, QWidget* parent, const char* labelName, QWidget* field);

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
