#pragma once

#include "model/element.h"

// A network terminal of the vendor family, served by the driver manager.
// It counts as faulty until its first good status answer.
class tVantaMaster : public tElement {
public:
    tVantaMaster(tElement* parent, int32_t id, QString descr, QString kind);

    // The driver library keeps the numbering of its own terminals; the tree
    // checks neither their numbers nor their addresses.
    void CheckOwnUnique(tUniqueList&, tUniqueList&) override {}

    QString fIp;
    // 0..9999
    int32_t fPort = 0;
    // Handed to the driver as its use_tvrv flag.
    bool fUseTvrv = false;
    // The master's login, kept in plain text.
    QString fUserName;
    QString fPassword;
    // Index into the driver model list.
    int32_t fModel = 0;
    // Free text kept for the configuration library.
    QString fTermString;

    bool IsVantaElement() const override;
    bool IsAtRemote(const QString& address, const QString& port) const override;

    void SaveKeys(QTextStream& file, int indent) override;
    void LoadKeys(tBaseScan& scanner) override;
};

// A driver model index as the structure file accepts it: within the
// installation's driver model list.
int32_t ReadVantaModel(tBaseScan& scanner);
