#pragma once

#include <QByteArray>

// The form a terminal posts each clocking in, "sys=S&term=T&id=I&dati=CCdata",
// and the texts the web server answers with. No decoding: the values are the
// bytes between the names.
struct tClockingPost {
    QByteArray sys;  // empty unless "sys=", "&term=" and "&id=" are all there
    QByteArray term;
    bool hasData = false; // "&dati=" is there
    int code = 0;         // the two characters after "&dati=", 0 when no number
    QByteArray data;      // what follows the code
    // Below 4 the code says the head is the data's first two characters (which
    // stay in the data); from 4 on it is the head's address plus 4.
    QByteArray head;
};

tClockingPost ParseClockingPost(const QByteArray& body);

// The small page an error answer carries: "<html><body><h2>text</h2></body></html>" CR LF.
QByteArray WebPage(const QByteArray& text);

// The XML answer to a saved clocking. relayId names the relay's owner (0 for
// a single terminal, the head's address otherwise); reply is the interface
// library's answer: relay number, relay state, message number (two
// characters) and message text. A reply under two characters gives the
// declaration line alone. The library's characters that are markup are
// written as references.
QByteArray ClockingAnswer(const QByteArray& relayId, const QByteArray& reply);
