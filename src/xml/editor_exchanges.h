#pragma once

#include "xml/xml_config.h"

#include <QByteArray>
#include <QString>

// The exchanges behind the buttons of the structure editor's XML terminal
// page. Each runs on the caller's thread and waits for its answer (5 s for a
// reading, 25 s for a configuration); a failure raises tMsgError with the
// text to show ("XmlTimeout", the communication error with its code, a
// missing field), and the page stays as it was. What each returns is the
// text the page shows.

// "Controlla esistenza terminale": the terminal's name against the NAME field.
QString CheckTerminalExists(const QString& address, const QString& nameField);

// "Riceve": the terminal's name and the two addresses it posts to.
struct tTerminalStatus {
    QString name;
    QString primary;   // up to its first ":"
    QString secondary; // empty when the terminal has none
    QString outcome;   // the text to show
};
tTerminalStatus ReceiveTerminalStatus(const QString& address);

// "Invia": the configuration built from the options and the page's values.
QString SendBuiltConfiguration(const QString& address, const tTerminalConfig& terminal);

// "Riceve configurazione": the terminal's configuration document as it sent
// it; an empty one raises the communication error text.
QByteArray ReceiveConfiguration(const QString& address);

// "Invia configurazione": the type file of that name in XmlCfg, with the
// monitor's values put in.
QString SendTypeConfiguration(const QString& address, const QString& typeName, const tTerminalConfig& terminal);
