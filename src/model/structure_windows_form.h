#pragma once

// Lets the start-up loader open the structure-error window and the file
// editor; called once the windowed operator is in place.
void InstallStructureErrorForms();
