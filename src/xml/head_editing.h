#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

class tElement;
class tXmlTerm;
class tXTerm;

// What the head dialog ("Inserzione" for a new head, "Modifica" for one
// that exists) shows and changes.
struct tHeadValues {
    int32_t id = 0;
    QString description;
    int address = -1; // -1: none chosen
    int type = 0;     // index into HeadTypeKeys()
    QString idValue;  // IDVALUE
    int model = 0;    // index into [HeadModels]
};

// The terminal types a head may be, as catalogue keys.
QStringList HeadTypeKeys();
// A new head: the next element number of the tree, the next address.
tHeadValues NewHeadValues(const tXmlTerm& device, tElement& tree);
tHeadValues HeadValuesOf(const tXTerm& head);
// Raises with "IdUsed", "AdrRequired" or "AddrUsed"; editing is the head
// being changed, nullptr for a new one.
void CheckHeadValues(const tHeadValues& values, const tXmlTerm& device, tElement& tree, const tXTerm* editing);
// A new head: PROGRAMMABLE true, COMPRESSED false, IDMODE 0, IDLENGTH 0.
std::unique_ptr<tXTerm> MakeHead(tXmlTerm& device, const tHeadValues& values);
void ApplyHeadValues(tXTerm& head, const tHeadValues& values);

// The head dialog, which the windows install; without one (headless) heads
// are neither added nor changed.
class tHeadDialog {
public:
    virtual ~tHeadDialog() = default;
    virtual std::unique_ptr<tElement> NewHead(tXmlTerm& device) = 0;
    virtual bool EditHead(tXTerm& head) = 0;
};
void SetHeadDialog(tHeadDialog* dialog);
tHeadDialog* HeadDialog();
