#pragma once

// Start-up, once the communication library is loaded (or known absent): the
// modem lines hand their calls to dial-up remotes to a tVantaCommTask from
// then on. Shutdown takes the seam back before the library goes.
void InstallVantaDialUp();
void RemoveVantaDialUp();
