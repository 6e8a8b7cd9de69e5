#pragma once

#include "terminal_settings.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QSpinBox;

namespace mirto {

// The configuration window of one terminal. It edits a copy of the settings;
// Settings() holds the operator's values once the window was confirmed.
class TRvConfigForm : public QDialog {
    Q_OBJECT
public:
    TRvConfigForm(const QString& folder, int number, const QString& description, const TerminalSettings& settings,
                  QWidget* parent = nullptr);

    TerminalSettings Settings() const;

private:
    TerminalSettings fSettings;
    QSpinBox* seBadgeDigits;
    QCheckBox* cbCauses;
    QSpinBox* seRelaySeconds;
    QLineEdit* eWelcome;
};

} // namespace mirto
