/*
 * Keeps the table of keywords that can open an element block, each with a factory for its class,
 * and hands it to the model through a registry. Rows 9 to 16 are the terminal models, whose
 * keywords may be replaced by the installation's names, so every lookup goes through the current
 * table. It also decides which kinds the structure editor offers under an element, by the row its
 * kind is found in.
 */
#include "kinds/kind_table.h"

#include "drivers/rv_remote.h"
#include "drivers/vanta_master.h"
#include "drivers/vanta_slave.h"
#include "engine/generic_terminal.h"
#include "engine/line.h"
#include "engine/lk8800.h"
#include "engine/miral.h"
#include "engine/rm5100.h"
#include "engine/rp7200.h"
#include "engine/serial_line.h"
#include "engine/talon.h"
#include "model/kind_registry.h"
#include "model/net.h"
#include "remote/modem.h"
#include "remote/telephon.h"
#include "remote/tserver.h"
#include "xml/xml_term.h"
#include "xml/xterm.h"

namespace {

// One factory per class: it passes the element's arguments straight to that class's constructor.
template <class T>
std::unique_ptr<tElement> Make(tElement* parent, int32_t id, QString descr, QString kind)
{
    return std::make_unique<T>(parent, id, std::move(descr), std::move(kind));
}

// Fixed row positions in DefaultTable's order; the table is indexed by them, so they must match
// its entries.
enum Row : int {
    kPc = 0,
    kLineRow = 1,
    kCom = 2,
    kModemRow = 3,
    kTelephon = 4,
    kLk8800Row = 5,
    kTServer = 6,
    kXmlTermRow = 7,
    kXTermRow = 8,
    kRm5100Row = 15,
    kVantaRemote = 17,
    kVantaMasterRow = 18,
    kVantaSlaveRow = 19,
};

tKindTable DefaultTable()
{
    // Rows 9 to 16 are the eight terminal models, MIRAL through GENERIC; several models share
    // tGeneric.
    return {{
        {QStringLiteral("PC"), &Make<tNet>},
        {QStringLiteral("LINE"), &Make<tLine>},
        {QStringLiteral("COM"), &Make<tSerialLine>},
        {QStringLiteral("MODEM"), &Make<tModem>},
        {QStringLiteral("TELEPHON"), &Make<tTelephon>},
        {QStringLiteral("LK8800"), &Make<tLk8800>},
        {QStringLiteral("TSERVER"), &Make<tTServer>},
        {QStringLiteral("XMLTERM"), &Make<tXmlTerm>},
        {QStringLiteral("XTERM"), &Make<tXTerm>},
        {QStringLiteral("MIRAL"), &Make<tMiral>},
        {QStringLiteral("RP7200"), &Make<tRp7200>},
        {QStringLiteral("DORIX"), &Make<tGeneric>},
        {QStringLiteral("TALON"), &Make<tTalon>},
        {QStringLiteral("PALVO"), &Make<tGeneric>},
        {QStringLiteral("TERNAX"), &Make<tGeneric>},
        {QStringLiteral("RM5100"), &Make<tRm5100>},
        {QStringLiteral("GENERIC"), &Make<tGeneric>},
        {QStringLiteral("VANTAREMOTE"), &Make<tRvRemote>},
        {QStringLiteral("VANTAMASTER"), &Make<tVantaMaster>},
        {QStringLiteral("VANTASLAVE"), &Make<tVantaSlave>},
    }};
}

tKindTable& Table()
{
    // Built once on first use; SetModelKeywords edits it in place afterwards.
    static tKindTable table = DefaultTable();
    return table;
}

class tTableRegistry final : public tKindRegistry {
public:
    tElementFactory FactoryFor(const QString& keyword) const override
    {
        const int row = FindKindRow(keyword);
        // Looked up by keyword on each call, so a renamed model row is found only under its
        // current name.
        return row < 0 ? nullptr : KindTable()[row].create;
    }
};

bool IsModelRow(int row)
{
    // True for rows 9 to 16.
    return row >= kind_table::kFirstModelRow && row < kind_table::kFirstModelRow + kind_table::kModelCount;
}

} // namespace

const tKindTable& KindTable()
{
    return Table();
}

void InstallKindTable()
{
    static const tTableRegistry registry;
    SetKindRegistry(&registry);
}

void SetModelKeywords(const QStringList& names)
{
    // Defaults are rebuilt so a row without a name returns to its default after an earlier rename.
    // With three names, rows 9 to 11 take them and rows 12 to 16 keep TALON, PALVO, TERNAX, RM5100
    // and GENERIC; names beyond eight are ignored.
    const tKindTable defaults = DefaultTable();
    for (int i = 0; i < kind_table::kModelCount; ++i) {
        const int row = kind_table::kFirstModelRow + i;
        Table()[row].keyword = i < names.size() ? names[i] : defaults[row].keyword;
    }
}

QStringList ModelKeywords()
{
    QStringList names;
    for (int i = 0; i < kind_table::kModelCount; ++i)
        names << Table()[kind_table::kFirstModelRow + i].keyword;
    return names;
}

int FindKindRow(const QString& keyword)
{
    const tKindTable& table = Table();
    for (int row = 0; row < kind_table::kRowCount; ++row) {
        // Exact, case-sensitive match; when two rows share a keyword, the lower row wins.
        if (table[row].keyword == keyword)
            return row;
    }
    return -1;
}

std::unique_ptr<tElement> CreateElementOfKind(const QString& keyword, tElement* parent, int32_t id, QString descr)
{
    const int row = FindKindRow(keyword);
    if (row < 0)
        return nullptr;
    // The element gets the keyword it was found under as its kind, which may be an installation
    // model name.
    return Table()[row].create(parent, id, std::move(descr), keyword);
}

QStringList DeviceKinds()
{
    return {QStringLiteral("COM"),     QStringLiteral("MODEM"),   QStringLiteral("LK8800"),
            QStringLiteral("TSERVER"), QStringLiteral("XMLTERM"), QStringLiteral("VANTAMASTER")};
}

QStringList AllowedChildKinds(const tElement& parent, bool driverManagerLoaded)
{
    const int row = FindKindRow(parent.fKind);
    switch (row) {
    case kPc:
        return DeviceKinds();
    case kLineRow:
    case kCom:
    case kTServer:
        return ModelKeywords();
    case kModemRow:
        // A modem holds only the telephone kind, under its current keyword.
        return {Table()[kTelephon].keyword};
    case kTelephon: {
        QStringList kinds = ModelKeywords();
        if (driverManagerLoaded)
            kinds << Table()[kVantaRemote].keyword;
        return kinds;
    }
    case kLk8800Row:
        return {Table()[kLineRow].keyword};
    case kXmlTermRow:
        // An XML terminal holds XTERM children for file kind 1, model terminals for file kind 2,
        // and nothing otherwise.
        if (parent.fFileKind == 1)
            return {Table()[kXTermRow].keyword};
        if (parent.fFileKind == 2)
            return ModelKeywords();
        return {};
    case kVantaRemote:
    case kVantaMasterRow:
        return {Table()[kVantaSlaveRow].keyword};
    // Model rows go on to the check below: a model may hold models unless it is the RM5100 row or
    // itself sits under a concentrator. Other rows and an unknown kind (-1) get none.
    default:
        break;
    }
    // Sub-terminals carry no sub-terminals of their own.
    if (IsModelRow(row) && row != kRm5100Row && !parent.IsConcentrated())
        return ModelKeywords();
    return {};
}
