#pragma once

#include <QByteArray>

#include <cstdint>

// The web server the XML terminals post their clockings to ("/timbra"): the
// HTTP library's server with this program's handler. It runs from start to
// end of the program; the network root's accepting flag decides whether
// clockings are taken.

// Start-up, after the library is loaded: listens on port Servizio at the
// addresses indirizzoPrimario and indirizzoSecondario name (127.0.0.1 when
// neither does). On false the operator has been told and the program must
// not start.
bool StartWebServer();
// Program end: callers waiting for the main thread are let go first, then the
// library lets its running handlers finish.
void StopWebServer();

// One clocking request as the handler sees it, and its answer.
struct tWebRequest {
    QByteArray body;
    bool keepAlive = false; // a Connection header of "Keep-Alive", any case
};

struct tWebAnswer {
    int status = 0; // 0: no answer (the library sends 500)
    QByteArray statusText;
    QByteArray body; // enciphered when Critto
    bool keepAlive = false;
};

// The handler's work, on any thread: the element lookups run on the main
// thread, the save through the save routine, which takes the save lock.
tWebAnswer HandleClockingRequest(const tWebRequest& request);
