/*
 * Routes the structure editor's calls to the driver family's libraries through a tVantaLink that
 * can be replaced. VantaLink returns the installed link, or a static one that forwards each call
 * to the matching Rv function. The deletion helpers walk an element's children so that every
 * terminal removed along with it is reported through that link.
 */
#include "editor/vanta_link.h"

#include "drivers/configuration_library.h"
#include "drivers/driver_manager.h"
#include "drivers/rv_remote.h"
#include "drivers/vanta_master.h"
#include "drivers/vanta_slave.h"
#include "model/element.h"
#include "remote/modem.h"
#include "remote/telephon.h"

namespace {

class tFamilyLibraries final : public tVantaLink {
public:
    bool DriverManagerLoaded() const override { return ::DriverManagerLoaded(); }
    void ShowConfiguration(const QString& mode, int32_t number, int32_t address, int32_t model, int32_t parentNumber,
                           const QString& driverXml) override
    {
        RvShowConfiguration(mode, number, address, model, parentNumber, driverXml);
    }
    void DeleteTerm(int32_t number) override { RvDeleteTerm(number); }
    void CreateReaFiles(const QString& driverXml) override { RvCreateReaFiles(driverXml); }
};

// This pointer does not own the link; the caller keeps it alive while it is set.
tVantaLink* installed = nullptr;

void DeleteTerm(int32_t number)
{
    VantaLink().DeleteTerm(number);
}

// The children first, then the element: the library forgets heads before
// the terminal that carried them.
void NotifyWithChildren(const tElement& element)
{
    // Only direct children are reported, each before the element itself.
    for (const tElement* child : element.fChildren)
        DeleteTerm(child->fId);
    DeleteTerm(element.fId);
}

// Only direct children that are remote terminals are reported, each together with its own
// children.
bool NotifyRemotesOf(const tElement& entry)
{
    bool told = false;
    for (const tElement* child : entry.fChildren) {
        if (dynamic_cast<const tRvRemote*>(child)) {
            NotifyWithChildren(*child);
            told = true;
        }
    }
    return told;
}

} // namespace

void SetVantaLink(tVantaLink* link)
{
    installed = link;
}

tVantaLink& VantaLink()
{
    static tFamilyLibraries family;
    return installed ? *installed : family;
}

void ShowTerminalConfiguration(bool created, int32_t number, int modelIndex, tElement& tree)
{
    // The model index is shifted by one, so index 2 is sent as model 3. The address is always 1
    // and the parent number always 0.
    VantaLink().ShowConfiguration(created ? QStringLiteral("1") : QStringLiteral("0"), number, 1, modelIndex + 1, 0,
                                  tree.GetDriverXml(true, true));
}

bool IsVantaKind(const tElement& element)
{
    return dynamic_cast<const tVantaMaster*>(&element) || dynamic_cast<const tVantaSlave*>(&element) ||
           dynamic_cast<const tRvRemote*>(&element);
}

bool NotifyVantaDeletion(const tElement& element)
{
    if (IsVantaKind(element)) {
        NotifyWithChildren(element);
        return true;
    }
    if (dynamic_cast<const tModem*>(&element)) {
        bool told = false;
        for (const tElement* entry : element.fChildren)
            told = NotifyRemotesOf(*entry) || told;
        return told;
    }
    if (dynamic_cast<const tTelephon*>(&element))
        return NotifyRemotesOf(element);
    return false;
}
