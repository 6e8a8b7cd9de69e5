#pragma once

// The start-up step of the family's libraries: the driver manager with the
// configuration library, then the communication library. From then on the
// root starts and stops them with acquisition. False when a library lacks an
// entry: the operator was told and the program must not start.
bool LoadVantaLibraries();
// Shutdown, in the reverse order.
void UnloadVantaLibraries();
