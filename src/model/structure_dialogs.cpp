/*
 * Keeps one process-wide set of structure dialogs in a function-local static and forwards the
 * element kinds' insert and edit requests to it, answering nullptr or false while none are
 * installed. A second shared flag is set by the tStructureEditing constructor and cleared by its
 * destructor, and StructureBeingEdited reads it.
 */
#include "model/structure_dialogs.h"

namespace {

std::unique_ptr<tStructureDialogs>& Installed()
{
    static std::unique_ptr<tStructureDialogs> dialogs;
    return dialogs;
}

} // namespace

std::unique_ptr<tStructureDialogs> InstallStructureDialogs(std::unique_ptr<tStructureDialogs> dialogs)
{
    // The swap leaves the previous dialogs with the caller, who now owns them or lets them be
    // destroyed.
    std::swap(Installed(), dialogs);
    return dialogs;
}

tStructureDialogs* StructureDialogs()
{
    return Installed().get();
}

std::unique_ptr<tElement> InsertDeviceDialog(tNet& root)
{
    tStructureDialogs* dialogs = StructureDialogs();
    return dialogs ? dialogs->InsertDevice(root) : nullptr;
}

bool EditDeviceDialog(tElement& device)
{
    tStructureDialogs* dialogs = StructureDialogs();
    return dialogs && dialogs->EditDevice(device);
}

std::unique_ptr<tElement> InsertTerminalDialog(tElement& parent)
{
    tStructureDialogs* dialogs = StructureDialogs();
    return dialogs ? dialogs->InsertTerminal(parent) : nullptr;
}

bool EditTerminalDialog(tElement& terminal)
{
    tStructureDialogs* dialogs = StructureDialogs();
    // A terminal without a parent opens no dialog and reports no change.
    return dialogs && terminal.fParent && dialogs->EditTerminal(*terminal.fParent, terminal);
}

namespace {

bool editing = false;

} // namespace

bool StructureBeingEdited()
{
    return editing;
}

tStructureEditing::tStructureEditing()
{
    editing = true;
}

tStructureEditing::~tStructureEditing()
{
    editing = false;
}
