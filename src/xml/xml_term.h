#pragma once

#include "model/element.h"

// The three kinds of XML terminal (key KIND, kept in fFileKind).
namespace xml_kind {
inline constexpr int kSingle = 0; // the terminal takes its own clockings
inline constexpr int kMulti = 1;  // children are reading heads (tXTerm)
inline constexpr int kConv = 2;   // children are terminals behind a converter
} // namespace xml_kind

// One HTTP/XML terminal device, a direct child of the root. It is not polled:
// it posts its clockings to the web server, and the XML client checks it and
// sends it time, files and configuration. Its address is fIpAddress.
class tXmlTerm : public tElement {
public:
    tXmlTerm(tElement* parent, int32_t id, QString descr, QString kind);

    // Configuration type file (folder XmlCfg) last used for the device.
    QString fCfgType;
    // The name the device posts its clockings under; at most 15 characters.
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
    // The child served last (converter); not stored.
    int fTurn = 0;

    int XmlKind() const { return fFileKind; }
    // The picture follows the kind.
    void SetXmlKind(uint8_t kind);
    // The kind's name as the operator sees it: "HTTP-SINGLE", "HTTP-MULTI", "HTTP-CONV".
    QString KindName() const;
    // Heads of a multi-head device of this model: 0 gives 4, 1 gives 8, 2 gives 2.
    static int HeadsOfModel(int xmlModel);
    // A new multi-head device gets its heads at once: numbered from the
    // device's number on, skipping the numbers the tree and the device use.
    void CreateHeads(tElement& tree);

    // Heads whose model the installation's list lacks are pointed out once
    // for the device: the tree views ask for display texts at every refresh,
    // so the warning cannot go there.
    void AfterLoad() override;
    void Start() override;
    void Stop() override;
    void RequestStatusCheck() override;
    // Once a second while acquiring: the device's own exchanges, or those of
    // its converter's terminals, one terminal per second in turn. Heads are
    // served by their device's exchanges.
    void ScheduleTick(platform::tDateTime now) override;
    tElement* FindByName(const QString& name) override;
    tElement* FindTerminal(int address) override;
    int GetMaxAddress() const override;
    void EnableTerminals() override;
    void DisableTerminals() override;
    void ListTerminals(QStringList& list) override;
    QString GetDisplayText() const override;
    // A multi-head device adds a head through the head dialog, a converter a
    // terminal through the terminal dialog; the device itself is changed in
    // the device dialog.
    std::unique_ptr<tElement> NewChild() override;
    bool Edit() override;

    void CheckOwnUnique(tUniqueNumbers& numbers, tUniqueList& addresses) override;
    // A device has one address whatever port it is asked about.
    bool IsAtRemote(const QString& address, const QString& port) const override;
    // The XML client uploads the files queued for the device and its children.
    bool SendsOwnFiles() const override { return true; }

    void SaveKeys(QTextStream& file, int indent) override;
    void LoadKeys(tBaseScan& scanner) override;
};
