#pragma once

#include <QString>

#include <cstdint>

class tElement;

// The Vanta family's driver manager and configuration library as the
// structure editor needs them: the family's own libraries unless a test
// installs others.
class tVantaLink {
public:
    virtual ~tVantaLink() = default;
    virtual bool DriverManagerLoaded() const = 0;
    // One terminal's configuration window: mode "1" for a terminal just made,
    // "0" for one that exists; model is the model index plus 1.
    virtual void ShowConfiguration(const QString& mode, int32_t number, int32_t address, int32_t model,
                                   int32_t parentNumber, const QString& driverXml) = 0;
    // The terminal was deleted.
    virtual void DeleteTerm(int32_t number) = 0;
    // Writes the installation file, then the settings files that changed.
    virtual void CreateReaFiles(const QString& driverXml) = 0;
};

// nullptr: the family's own libraries again.
void SetVantaLink(tVantaLink* link);
tVantaLink& VantaLink();

// The configuration window of a network master or a dial-up remote terminal
// (driver address 1, no parent), with the installation's driver document;
// created: the terminal was just made.
void ShowTerminalConfiguration(bool created, int32_t number, int modelIndex, tElement& tree);

// The kinds the configuration library keeps: masters, their slaves and
// dial-up remote terminals.
bool IsVantaKind(const tElement& element);

// Tells the configuration library of everything an element's deletion takes
// with it: each Vanta element's children in order, then the element itself;
// for a modem line or a telephone entry, the remote terminals below it.
// True when the library was told of anything.
bool NotifyVantaDeletion(const tElement& element);
