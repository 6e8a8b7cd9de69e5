/*
 * Adapts a QLineEdit for the input checks: reads its text, focuses and selects it.
 */
#include "config/line_edit_field_form.h"

#include <QLineEdit>

QString LineEditField::text() const
{
    return fEdit.text();
}

void LineEditField::focus()
{
    fEdit.setFocus(Qt::OtherFocusReason);
    fEdit.selectAll();
}
