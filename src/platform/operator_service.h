#pragma once

#include <QObject>
#include <QString>

#include <memory>

class tElement;

// The one way the engine reaches the person at the console. The engine never
// opens a window: it asks this service, whose implementation (windowed,
// headless, or scripted in tests) the application installs at start.
class OperatorService : public QObject {
    Q_OBJECT
public:
    ~OperatorService() override = default;

    // A plain message box with an OK button.
    virtual void ShowMessage(const QString& text) = 0;
    // A question box with OK and Cancel; true when OK was chosen.
    virtual bool AskOkCancel(const QString& caption, const QString& text) = 0;
    // A question box with Yes and No; true when Yes was chosen.
    virtual bool AskYesNo(const QString& caption, const QString& text) = 0;
    // A line for the screen log (the log window, or standard output headless).
    virtual void AppendLogLine(const QString& line) = 0;
    // True when a person can answer questions.
    virtual bool IsInteractive() const = 0;

    // Tree views follow the element tree through these.
    virtual void RefreshElement(tElement* element) { emit elementChanged(element); }
    virtual void RebuildTrees() { emit treesRebuilt(); }
    virtual void ShowRecoverButton(bool visible) { emit recoverButtonChanged(visible); }

signals:
    void elementChanged(tElement* element);
    void treesRebuilt();
    void recoverButtonChanged(bool visible);
};

// The service in force. Until one is installed, messages go to standard error,
// questions take their safe answer and screen log lines go nowhere.
OperatorService& Operator();
// Installs a service and returns the one it replaces; an empty one goes back
// to the service of before any installation.
std::unique_ptr<OperatorService> InstallOperator(std::unique_ptr<OperatorService> service);
