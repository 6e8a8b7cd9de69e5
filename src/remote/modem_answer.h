#pragma once

#include <QByteArray>

// What a Hayes modem has answered so far to the latest command, judged on
// everything received since the command went out.
enum class tModemAnswer {
    Incomplete, // nothing conclusive yet: keep waiting
    Ok,
    Connect,    // a connection, with its line complete
    Error,
    Busy,
    NoCarrier,
};

// The words count first, in this order, and the first found decides: "OK"
// (so an answer holding both OK and ERROR is OK), "CONNECT" once a CR follows
// the first two characters received, "ERROR", "BUSY", "CARRIER". A modem set
// to numeric answers (V0) sends a code and a CR instead: 0 OK, 1, 5 and 9 or
// more CONNECT, 3 NO CARRIER, 4 ERROR, 7 BUSY. Codes that stand for no word
// above (2 RING, 6 NO DIALTONE, 8 NO ANSWER) are not conclusive, as their
// words are not.
tModemAnswer ClassifyModemAnswer(const QByteArray& received);

// The answer as it goes into the log: every character below 32 left out.
QByteArray PrintableAnswer(const QByteArray& received);
