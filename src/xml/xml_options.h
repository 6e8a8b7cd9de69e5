#pragma once

#include <QString>

// Section [Xml] of the options file: how the HTTP/XML terminals reach the
// monitor and how the monitor reaches them. The field names are the keys of
// the file.
struct tXmlOptions {
    QString indirizzoPrimario;   // address of this computer the terminals post to first
    QString indirizzoSecondario; // the second such address
    QString SystemId;            // required in every posted clocking, sent in every configuration
    QString Servizio;            // the web server's TCP port, decimal text
    bool Critto = false;         // bodies enciphered with Chiave
    QString Chiave;
    int Timer1 = 120;
    int Timer2 = 5;
    int Timer3 = 300;            // configuration timeout 2 without ISDN
    int Timer4 = 800;            // configuration timeout 2 over ISDN
    int MaxConnections = 1000;
    int PollTimer1 = 5;          // minutes between checks, TESTINTERVAL 1
    int PollTimer2 = 30;         // minutes between checks, TESTINTERVAL 2
    int TimeoutUdp = 3;          // kept for the terminals' configuration; no exchange uses it
    int TimeoutFiles = 30;       // seconds, file and program uploads

    // Test overrides, never written by the program: the terminals' UDP state
    // port (666) and HTTP port (1500) are fixed in the devices; a test whose
    // simulated terminals cannot bind those ports names others here.
    int TestUdpPort = 0;
    int TestHttpPort = 0;

    bool operator==(const tXmlOptions&) const = default;
};

inline constexpr int kTerminalUdpPort = 666;
inline constexpr int kTerminalHttpPort = 1500;

// A copy of the record in force; any thread.
tXmlOptions XmlOptions();
// Replaces the record in force (main thread).
void SetXmlOptions(const tXmlOptions& options);
// Reads the section into the record in force; missing keys take their defaults.
void ReadXmlOptions();
// Writes every key the general dialog edits (all but TimeoutFiles and the
// test overrides) and makes the record in force; false when the file could
// not be written.
bool WriteXmlOptions(const tXmlOptions& options);

// The ports the client reaches the terminals at: the overrides when set.
int TerminalUdpPort();
int TerminalHttpPort();
