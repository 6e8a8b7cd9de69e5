#pragma once

#include "installation.h"

#include <QDialog>

#include <functional>

class QTreeWidget;

namespace mirto {

// The window of the whole installation: every terminal with its state and
// whether its settings file is due; a terminal can be configured from here
// and the due files written.
class TRvSetupForm : public QDialog {
    Q_OBJECT
public:
    // status gives the state the monitor last reported for a number.
    TRvSetupForm(const QString& folder, std::vector<InstalledTerminal> terminals,
                 std::function<QString(int number)> status, QWidget* parent = nullptr);

private:
    void Fill();
    void ConfigureCurrent();
    void WriteFiles();

    const QString fFolder;
    const std::vector<InstalledTerminal> fTerminals;
    const std::function<QString(int)> fStatus;
    QTreeWidget* tvTerminals;
};

// Runs the configuration window for one terminal and stores what the
// operator confirmed; true when confirmed and stored.
bool ConfigureTerminal(const QString& folder, const InstalledTerminal& terminal, TerminalSettings settings,
                       QWidget* parent);

} // namespace mirto
