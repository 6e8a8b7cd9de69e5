#pragma once

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QString>

// Pieces the XML windows share: components are named as the catalogue
// knows them, and dialogs end with OK and Cancel on the right.

template <typename T>
T* Named(T* object, const QString& name)
{
    object->setObjectName(name);
    return object;
}

template <typename T>
T* Named(T* object, const char* name)
{
    return Named(object, QString::fromLatin1(name));
}

// "btOk" (the default button) and "btCancel", which rejects the dialog.
inline QHBoxLayout* OkCancelRow(QDialog* dialog, QPushButton*& ok, QPushButton*& cancel)
{
    auto* buttons = new QHBoxLayout;
    ok = Named(new QPushButton(dialog), "btOk");
    ok->setDefault(true);
    cancel = Named(new QPushButton(dialog), "btCancel");
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    return buttons;
}
