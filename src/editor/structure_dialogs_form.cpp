/*
 * Puts the editor's dialogs behind tStructureDialogs: devices through TDeviceForm and terminals
 * through TTermForm, installed by InstallEditorForms. Insert calls return the element the dialog
 * made only when it was accepted, and nullptr otherwise; edit calls return whether the dialog was
 * accepted, and false without any dialog when the element does not fit the form.
 */
#include "editor/structure_dialogs_form.h"

#include "editor/device_form.h"
#include "editor/term_form.h"
#include "editor/vanta_link.h"
#include "engine/terminal.h"
#include "kinds/kind_table.h"
#include "model/net.h"
#include "model/structure_dialogs.h"

#include <QApplication>

namespace {

QWidget* Owner()
{
    // The topmost modal dialog, such as the structure editor, owns the new dialog; with none open,
    // the active window does.
    return QApplication::activeModalWidget() ? QApplication::activeModalWidget() : QApplication::activeWindow();
}

template <class Form>
std::unique_ptr<tElement> Created(Form& form)
{
    return form.exec() == QDialog::Accepted ? form.TakeCreated() : nullptr;
}

class tEditorDialogs final : public tStructureDialogs {
public:
    std::unique_ptr<tElement> InsertDevice(tNet& root) override
    {
        TDeviceForm form(root, nullptr, Owner());
        return Created(form);
    }

    bool EditDevice(tElement& device) override
    {
        // A device is edited only when it sits directly under a tNet and its kind is a device
        // kind.
        auto* root = dynamic_cast<tNet*>(device.fParent);
        if (!root || !DeviceKinds().contains(device.fKind))
            return false;
        TDeviceForm form(*root, &device, Owner());
        return form.exec() == QDialog::Accepted;
    }

    std::unique_ptr<tElement> InsertTerminal(tElement& parent) override
    {
        QStringList kinds;
        // Only terminal kinds allowed under this parent are offered, with the allowed list
        // depending on whether the driver manager is loaded; when none is left, no dialog opens.
        const QStringList allowed = AllowedChildKinds(parent, VantaLink().DriverManagerLoaded());
        for (const QString& kind : TerminalKinds()) {
            if (allowed.contains(kind))
                kinds << kind;
        }
        if (kinds.isEmpty())
            return nullptr;
        TTermForm form(parent, nullptr, kinds, Owner());
        return Created(form);
    }

    bool EditTerminal(tElement& parent, tElement& terminal) override
    {
        auto* edited = dynamic_cast<tTerminal*>(&terminal);
        if (!edited || !TerminalKinds().contains(terminal.fKind))
            return false;
        // Editing offers every terminal kind, not only those allowed under the parent.
        TTermForm form(parent, edited, TerminalKinds(), Owner());
        return form.exec() == QDialog::Accepted;
    }
};

} // namespace

void InstallEditorForms()
{
    InstallStructureDialogs(std::make_unique<tEditorDialogs>());
}
