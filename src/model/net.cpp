#include "model/net.h"

#include "drivers/vanta_master.h"
#include "engine/lk8800.h"
#include "engine/serial_line.h"
#include "config/files.h"
#include "config/profile_file.h"
#include "log/messages.h"
#include "remote/tcp_ip.h"
#include "xml/xml_term.h"

#include <QTextStream>

#include <algorithm>

namespace {

std::unique_ptr<tNet>& Root()
{
    static std::unique_ptr<tNet> root;
    return root;
}

bool SameText(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

const QString kXmlHeader = QStringLiteral("<?xml version=\"1.0\"?>\r\n<terminals>\r\n");
const QString kXmlFooter = QStringLiteral("</terminals>\r\n");

} // namespace

tNet::tNet(tElement* parent, int32_t id, QString descr, QString kind)
    : tElement(parent, id, std::move(descr), std::move(kind))
{
    fPicture = picture::kNet;
}

void tNet::SetAcquisitionStoppedHandler(std::function<void()> handler)
{
    fAcquisitionStopped = std::move(handler);
}

void tNet::AcquisitionStopped()
{
    if (fAcquisitionStopped)
        fAcquisitionStopped();
}

void tNet::ValidateUnique()
{
    tUniqueList numbers;
    tUniqueList addresses;
    CheckUnique(numbers, addresses);
}

int tNet::GetMaxLineNumber() const
{
    int result = -1;
    for (tElement* child : fChildren) {
        if (auto* line = dynamic_cast<tSerialLine*>(child))
            result = std::max(result, line->fLineNo);
    }
    return result;
}

tElement* tNet::FindLine(int lineNo)
{
    for (tElement* child : fChildren) {
        if (auto* line = dynamic_cast<tSerialLine*>(child); line && line->fLineNo == lineNo)
            return line;
    }
    return nullptr;
}

int tNet::GetMaxLk8800Port() const
{
    int result = -1;
    for (tElement* child : fChildren) {
        if (auto* network = dynamic_cast<tLk8800*>(child))
            result = std::max(result, network->fPortNo);
    }
    return result;
}

tElement* tNet::FindLk8800(int port)
{
    for (tElement* child : fChildren) {
        if (auto* network = dynamic_cast<tLk8800*>(child); network && network->fPortNo == port)
            return network;
    }
    return nullptr;
}

tElement* tNet::FindRemote(const QString& address, const QString& port)
{
    for (tElement* child : fChildren) {
        if (auto* line = dynamic_cast<tTcpIp*>(child)) {
            if (SameText(line->fAddress, address) && SameText(line->fPort, port))
                return child;
        } else if (auto* xml = dynamic_cast<tXmlTerm*>(child)) {
            if (SameText(xml->fIpAddress, address))
                return child;
        } else if (auto* master = dynamic_cast<tVantaMaster*>(child)) {
            if (SameText(master->fIp, address) && SameText(QString::number(master->fPort), port))
                return child;
        }
    }
    return nullptr;
}

bool tNet::HasVantaMaster() const
{
    return std::any_of(fChildren.begin(), fChildren.end(),
                       [](const tElement* child) { return dynamic_cast<const tVantaMaster*>(child) != nullptr; });
}

void tNet::Start()
{
    fFailed = false;
    PrepareStart();
    ResetCounters();
    RequestStatusCheck();
    tElement::Start();
}

void tNet::Stop()
{
    fFailed = false;
    if (fChildren.IsEmpty()) {
        AcquisitionStopped();
        return;
    }
    tElement::Stop();
}

void tNet::ChildStopped()
{
    --fPending;
    if (fPending == 0)
        AcquisitionStopped();
}

void tNet::WriteSummary(QTextStream& file)
{
    const ProfileFile options(OptionsFileName());
    const QString startTime = options.ReadString(QStringLiteral("Events"), QStringLiteral("StartTime"));
    const QString stopTime = options.ReadString(QStringLiteral("Events"), QStringLiteral("StopTime"));
    const QString lines[] = {
        Msg("Sum1"),
        Msg("Sum2"),
        QString(),
        MsgFormat("Sum3", {startTime}),
        MsgFormat("Sum4", {stopTime}),
        QString(),
        Msg("Sum5"),
        Msg("Sum6"),
        QString(),
    };
    for (const QString& line : lines)
        file << line << "\r\n";
    tElement::WriteSummary(file);
}

QString tNet::GetDriverXml(bool a, bool withDialUp)
{
    QString xml = kXmlHeader;
    for (tElement* child : fChildren)
        xml += child->GetDriverXml(a, withDialUp);
    return xml + kXmlFooter;
}

QString tNet::GetDriverIdXml()
{
    QString xml = kXmlHeader;
    for (tElement* child : fChildren)
        xml += child->GetDriverIdXml();
    return xml + kXmlFooter;
}

tNet* NetRoot()
{
    return Root().get();
}

void SetNetRoot(std::unique_ptr<tNet> root)
{
    // The old tree goes first: its lines release ports the new one may open.
    Root().reset();
    Root() = std::move(root);
}

void FreeNetRoot()
{
    Root().reset();
}
