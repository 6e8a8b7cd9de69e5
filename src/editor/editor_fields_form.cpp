/*
 * Builds the shared parts of the element dialogs, each control named, rows added in order to a
 * grid, and provides checks that raise tMsgError after putting the focus on the field at fault. A
 * dialog runs its checks inside Checked; the first FailAt stops every check after it, and Checked
 * shows its text and returns false.
 */
#include "editor/editor_fields_form.h"

#include "config/line_edit_field_form.h"
#include "config/messages.h"
#include "model/element.h"
#include "platform/operator_service.h"

#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace editor_fields {

namespace {

constexpr int kIdLength = 8;
constexpr int kDescrLength = 80;

} // namespace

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
    // Each call appends below the rows already in the grid.
    const int row = grid->rowCount();
    grid->addWidget(label, row, 0);
    grid->addWidget(field, row, 1);
}

QLineEdit* EditRow(QGridLayout* grid, QWidget* parent, const char* name, const char* labelName, int maxLength)
{
    auto* edit = Named(new QLineEdit(parent), name);
    edit->setMaxLength(maxLength);
    AddRow(grid, parent, labelName, edit);
    return edit;
}

void AddNumberAndDescription(QGridLayout* grid, QWidget* parent, QLineEdit*& id, QLineEdit*& descr)
{
    id = EditRow(grid, parent, "eId", "lId", kIdLength);
    descr = EditRow(grid, parent, "eDescr", "lDescr", kDescrLength);
}

QHBoxLayout* OkCancelRow(QDialog* dialog, QPushButton*& ok, QPushButton*& cancel, QPushButton* leading)
{
    auto* row = new QHBoxLayout;
    if (leading)
        row->addWidget(leading);
    row->addStretch();
    ok = Named(new QPushButton(dialog), "btOk");
    // Enter triggers OK; its clicked signal is left for the caller to connect.
    ok->setDefault(true);
    cancel = Named(new QPushButton(dialog), "btCancel");
    row->addWidget(ok);
    row->addWidget(cancel);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    return row;
}

bool Checked(const std::function<void()>& step)
{
    // Only tMsgError is caught; any other exception leaves Checked.
    try {
        step();
        return true;
    } catch (const tMsgError& error) {
        Operator().ShowMessage(error.Text());
        return false;
    }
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
    // Surrounding spaces are accepted; empty text or a number outside the int range fails toInt.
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
    // Written back before the check, so the field shows the trimmed text even when the check
    // fails.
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
    // In insert mode editing is nullptr, so any element found counts as another.
    return found && found != editing;
}

int32_t ElementNumber(QLineEdit* field, int32_t min, int32_t max, tElement& tree, const tElement* editing)
{
    LineEditField input(*field);
    const int32_t number = CheckFieldInt(input, min, max);
    // FindById searches the whole tree, so the number must be unique across every level.
    if (IsOther(tree.FindById(number), editing))
        FailAt(field, Msg("IdUsed"));
    return number;
}

QString ComboBoxField::text() const
{
    // With no entry chosen the checks read empty text.
    return fList.currentIndex() < 0 ? QString() : fList.currentText();
}

void ComboBoxField::focus()
{
    fList.setFocus(Qt::OtherFocusReason);
}

} // namespace editor_fields
