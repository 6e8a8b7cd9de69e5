#pragma once

#include "model/element.h"

#include <memory>

class tNet;

// The dialogs through which the operator creates and changes elements: the
// device dialog for the root's devices, the terminal dialog for terminals. The kinds' NewChild
// and Edit open them; the windows install them. Without them (headless)
// nothing is created and nothing changes.
class tStructureDialogs {
public:
    virtual ~tStructureDialogs() = default;
    // A new device for the root; nullptr when cancelled.
    virtual std::unique_ptr<tElement> InsertDevice(tNet& root) = 0;
    // True when the device was changed.
    virtual bool EditDevice(tElement& device) = 0;
    // A new terminal of one of the kinds parent may hold; nullptr when it may
    // hold none or the operator cancelled.
    virtual std::unique_ptr<tElement> InsertTerminal(tElement& parent) = 0;
    virtual bool EditTerminal(tElement& parent, tElement& terminal) = 0;
};

// Installs the dialogs and returns the ones they replace.
std::unique_ptr<tStructureDialogs> InstallStructureDialogs(std::unique_ptr<tStructureDialogs> dialogs);
// nullptr while none are installed.
tStructureDialogs* StructureDialogs();

// What the kinds answer through the dialogs; each gives nullptr or false
// while no dialogs are installed.
std::unique_ptr<tElement> InsertDeviceDialog(tNet& root);
bool EditDeviceDialog(tElement& device);
std::unique_ptr<tElement> InsertTerminalDialog(tElement& parent);
bool EditTerminalDialog(tElement& terminal);

// While the operator edits the tree, acquisition does not start: no line
// task may work on a tree that changes under it.
bool StructureBeingEdited();
class tStructureEditing {
public:
    tStructureEditing();
    ~tStructureEditing();
    tStructureEditing(const tStructureEditing&) = delete;
    tStructureEditing& operator=(const tStructureEditing&) = delete;
};
