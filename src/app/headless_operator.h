#pragma once

#include "platform/operator_service.h"

// Headless: messages to standard error, questions take their safe answer
// (Cancel / No), screen log lines to standard output.
class HeadlessOperator : public OperatorService {
    Q_OBJECT
public:
    void ShowMessage(const QString& text) override;
    bool AskOkCancel(const QString& caption, const QString& text) override;
    bool AskYesNo(const QString& caption, const QString& text) override;
    void AppendLogLine(const QString& line) override;
    bool IsInteractive() const override { return false; }
};
