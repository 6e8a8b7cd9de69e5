#pragma once

// Lets the elements' NewChild and Edit open the device, line and terminal
// dialogs; called once the windowed operator is in place.
void InstallEditorForms();
