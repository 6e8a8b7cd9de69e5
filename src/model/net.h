#pragma once

#include "model/element.h"

#include <functional>
#include <memory>

class tBaseScan;

// The root of the installation tree: the PC itself. It starts and stops the
// acquisition of the whole installation and hears when every line stopped.
class tNet : public tElement {
public:
    tNet(tElement* parent, int32_t id, QString descr, QString kind = QStringLiteral("PC"));

    // Single-pass failure mark, kept for one run.
    bool fFailed = false;

    // The controller learns here that the last line has stopped.
    void SetAcquisitionStoppedHandler(std::function<void()> handler);

    // One element block with its children; structure errors leave as
    // tScanException and destroy whatever was built of the block.
    static std::unique_ptr<tElement> ReadElement(tElement* parent, tBaseScan& scanner);
    // The root block: as ReadElement, and its kind must be the root's.
    static std::unique_ptr<tNet> ReadRoot(tBaseScan& scanner);
    // Writes the tree to the structure file through a temporary file, so the
    // old file stays whole when writing fails; the operator is told of a
    // failure, and false comes back.
    bool SaveStructure();
    bool SaveStructureTo(const QString& fileName);

    // Raises the structure error of the first duplicate number or remote address.
    void ValidateUnique();
    int GetMaxLk8800Port() const;
    tElement* FindLk8800(int port);
    // The first device already using this remote address; texts compared without case.
    tElement* FindRemote(const QString& address, const QString& port);
    bool HasVantaMaster() const;

    // The device dialog makes the new device.
    std::unique_ptr<tElement> NewChild() override;

    int GetMaxLineNumber() const override;
    tElement* FindLine(int lineNo) override;
    void Start() override;
    void Stop() override;
    void ChildStopped() override;
    // The header of the statistics summary, then the terminals' lines.
    void WriteSummary(QTextStream& file) override;
    QString GetDriverXml(bool a, bool withDialUp) override;
    QString GetDriverIdXml() override;

private:
    void AcquisitionStopped();

    std::function<void()> fAcquisitionStopped;
};

// The process-wide root; nullptr while there is none.
tNet* NetRoot();
// Installs a root, destroying the one it replaces.
void SetNetRoot(std::unique_ptr<tNet> root);
void FreeNetRoot();
