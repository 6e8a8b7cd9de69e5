#include "editor/editor_fields_form.h"

#include "config/line_edit_field_form.h"
#include "config/messages.h"
#include "model/element.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

namespace editor_fields {

QLineEdit* Edit(QWidget* parent, const char* name, int maxLength)
{
    auto* edit = Named(new QLineEdit(parent), name);
    edit->setMaxLength(maxLength);
    return edit;
}

QComboBox* List(QWidget* parent, const char* name, const QStringList& entries)
{
    auto* list = Named(new QComboBox(parent), name);
    list->addItems(entries);
    return list;
}

void AddRow(QGridLayout* grid, QWidget* parent, const char* labelName, QWidget* field)
{
    auto* label = Named(new QLabel(parent), labelName);
    label->setBuddy(field);
    const int row = grid->rowCount();
    grid->addWidget(label, row, 0);
    grid->addWidget(field, row, 1);
}

void FailAt(QWidget* field, const QString& text)
{
    field->setFocus(Qt::OtherFocusReason);
    if (auto* edit = qobject_cast<QLineEdit*>(field))
        edit->selectAll();
    throw tMsgError(text);
}

int32_t AtLeast(QLineEdit* field, int32_t limit)
{
    bool ok = false;
    const int32_t value = field->text().trimmed().toInt(&ok);
    if (!ok)
        FailAt(field, Msg("NotNumeric"));
    if (value < limit)
        FailAt(field, MsgFormat("MinValue", {limit}));
    return value;
}

QString Description(QLineEdit* field)
{
    const QString text = field->text().trimmed();
    field->setText(text);
    if (HasQuote(text))
        FailAt(field, Msg("NotAlpha"));
    return text;
}

tElement& TreeOf(tElement& element)
{
    tElement* top = &element;
    while (top->fParent)
        top = top->fParent;
    return *top;
}

bool IsOther(const tElement* found, const tElement* editing)
{
    return found && found != editing;
}

int32_t ElementNumber(QLineEdit* field, int32_t min, int32_t max, tElement& tree, const tElement* editing)
{
    LineEditField input(*field);
    const int32_t number = CheckFieldInt(input, min, max);
    if (IsOther(tree.FindById(number), editing))
        FailAt(field, Msg("IdUsed"));
    return number;
}

QString ComboBoxField::text() const
{
    return fList.currentIndex() < 0 ? QString() : fList.currentText();
}

void ComboBoxField::focus()
{
    fList.setFocus(Qt::OtherFocusReason);
}

} // namespace editor_fields
