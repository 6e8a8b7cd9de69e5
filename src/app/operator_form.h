#pragma once

#include "platform/operator_service.h"

// Windowed: message and question boxes on top of the program's windows.
class WindowedOperator : public OperatorService {
    Q_OBJECT
public:
    void ShowMessage(const QString& text) override;
    bool AskOkCancel(const QString& caption, const QString& text) override;
    bool AskYesNo(const QString& caption, const QString& text) override;
    void AppendLogLine(const QString& line) override;
    bool IsInteractive() const override { return true; }

signals:
    void logLineAppended(const QString& line);
};
