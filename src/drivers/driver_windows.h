#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

class tElement;
class tVantaSlave;

// What the slave editor hands back once every check passed.
struct tSlaveValues {
    int32_t id = 0;
    QString descr;
    int32_t address = 2;
    int32_t model = 0;
    QString termString;
};

// The family's windows, which live above the engine: the slave editor and the
// window with a driver command's answer. The windowed program installs them.
class tDriverWindows {
public:
    virtual ~tDriverWindows() = default;
    // The slave editor for a new head under parent; nothing on Cancel.
    virtual std::optional<tSlaveValues> AskNewSlave(tElement& parent) = 0;
    // The slave editor on an existing head; nothing on Cancel.
    virtual std::optional<tSlaveValues> AskSlaveChanges(tVantaSlave& slave) = 0;
    virtual void ShowResult(const QString& caption, const QString& prompt, const QString& value) = 0;
};

// Installs the windows and returns the ones replaced.
std::unique_ptr<tDriverWindows> InstallDriverWindows(std::unique_ptr<tDriverWindows> windows);

// The slave editor in insert mode: the new head (not yet a child of parent),
// registered with the configuration library; nothing on Cancel or without
// windows.
std::unique_ptr<tElement> InsertSlave(tElement& parent);
// The slave editor in edit mode: true when the head was changed.
bool EditSlave(tVantaSlave& slave);
// A driver command's answer; headless it goes to the operator as a message.
void ShowResult(const QString& caption, const QString& prompt, const QString& value);
