#pragma once

#include "config/input_checks.h"

class QLineEdit;

// Lets the input checks read and focus a line edit of a dialog.
class LineEditField : public InputField {
public:
    explicit LineEditField(QLineEdit& edit)
        : fEdit(edit)
    {
    }

    QString text() const override;
    void focus() override;

private:
    QLineEdit& fEdit;
};
