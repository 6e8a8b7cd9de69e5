#pragma once

#include "terminal_settings.h"

#include <QByteArrayView>
#include <QString>

#include <vector>

namespace mirto {

enum class TerminalKind { Master, Remote, Head };

// One terminal of the driver document as the library shows and configures it.
struct InstalledTerminal {
    int number = 0;
    TerminalKind kind = TerminalKind::Master;
    int address = 1;
    int model = 1; // the model index plus 1
    int parent = 0;
    QString description;

    // The stored settings brought up to date with the monitor's tree.
    TerminalSettings Settings(const QString& folder) const;
};

// Every terminal of the document, heads after their terminal; empty when the
// document cannot be read.
std::vector<InstalledTerminal> ReadInstallation(QByteArrayView xml);

// Writes the settings files of the terminals: every one when all, else those
// due. Returns how many were written.
int WriteSettingsFiles(const QString& folder, const std::vector<InstalledTerminal>& terminals, bool all);

} // namespace mirto
