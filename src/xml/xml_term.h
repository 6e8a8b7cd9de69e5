#pragma once

#include "model/element.h"

// One HTTP/XML terminal device. Its KIND is kept in fFileKind: 0 a single
// terminal, 1 a multi-head device (children are heads), 2 a converter
// (children are terminals). Its address is fIpAddress.
class tXmlTerm : public tElement {
public:
    tXmlTerm(tElement* parent, int32_t id, QString descr, QString kind);

    // Configuration type file (folder XmlCfg) last used for the device.
    QString fCfgType;
    // The name the device posts its clockings under.
    QString fName;
    // The configuration has been sent.
    bool fSent = false;
    // Index into the single or multi model list, by kind; 0..9999.
    int32_t fXmlModel = 0;
    // Free text kept with the device.
    QString fXmlString;
    // Kept for a multi-head device only, 0..15.
    int32_t fHeads = 0;
    // Reached over ISDN.
    bool fIsdn = false;
    // The configuration's activity level, 1..65535.
    int32_t fLevel = 1;

    int XmlKind() const { return fFileKind; }
    // The picture follows the kind.
    void SetXmlKind(uint8_t kind);

    void CheckOwnUnique(tUniqueList& numbers, tUniqueList& addresses) override;
    // A device has one address whatever port it is asked about.
    bool IsAtRemote(const QString& address, const QString& port) const override;

    void SaveKeys(QTextStream& file, int indent) override;
    void LoadKeys(tBaseScan& scanner) override;
};
