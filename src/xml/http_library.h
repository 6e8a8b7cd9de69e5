#pragma once

#define QUORVIN_NO_PROTOTYPES
#include "quorvin/quorhttp.h"

#include <QByteArray>
#include <QString>

// The entries of the HTTP transport library "QuorHTTP.dll" (the ".so" in its
// place), bound by name at start, all or nothing.
struct tHttpEntries {
    QuorHTTPStartExFn StartEx = nullptr;
    QuorHTTPSetHandlerFn SetHandler = nullptr;
    QuorHTTPStopFn Stop = nullptr;
    QuorHTTPCreateSenderFn CreateSender = nullptr;
    QuorHTTPCloseSenderFn CloseSender = nullptr;
    QuorHTTPInitRequestFn InitRequest = nullptr;
    QuorHTTPSendBufferFn SendBuffer = nullptr;
    QuorHTTPWaitFn Wait = nullptr;
    QuorHTTPGetMemFn GetMem = nullptr;
    QuorHTTPFreeMemFn FreeMem = nullptr;
    QuorHTTPCreateKeyFn CreateKey = nullptr;
    QuorHTTPCryptBufferFn CryptBuffer = nullptr;
    QuorHTTPFreeKeyFn FreeKey = nullptr;
};

inline const QString kHttpLibraryName = QStringLiteral("QuorHTTP.dll");

// Start-up: loads the library from the program folder and binds every entry.
// On false the operator has been told why and the program must not start.
bool LoadHttpLibrary();
void FreeHttpLibrary();
// nullptr while the library is not loaded.
const tHttpEntries* HttpLibrary();

// Enciphers or deciphers bytes in place with a key made from keyText. Without
// the library, or when no key can be made (an empty key text), the bytes stay
// as they are and false comes back.
bool CryptBody(QByteArray& bytes, const QString& keyText, bool decipher);

// A copy of bytes in a buffer of the library, as bodies handed to it must be;
// nullptr when no buffer can be had.
char* LibraryBuffer(const QByteArray& bytes);
