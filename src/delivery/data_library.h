#pragma once

#include <QByteArray>

#include <cstdint>

// The optional data library ("Quordat"): rows waiting to be sent to
// terminals. It is not an error when the library or one of its entries is
// missing: an absent entry answers "no row" or does nothing.

// Start-up: loads it from the program folder and calls its init entry; the
// library is ready only when that answered true. Never fails.
void LoadDataLibrary();
// Exit: its done entry, then unload.
void FreeDataLibrary();
bool DataLibraryReady();

// True when a row is waiting for the element; row then holds it (at most 259
// characters). Always false while the library is not ready.
bool DataAvailable(int32_t elementNo, QByteArray& row);
// The terminal accepted the row.
void DataSended(int32_t elementNo);
// The row was abandoned.
void DataDiscard(int32_t elementNo);
