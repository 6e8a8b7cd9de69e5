#include "model/net.h"

#include "drivers/vanta_master.h"
#include "engine/lk8800.h"
#include "engine/serial_line.h"
#include "config/files.h"
#include "config/profile_file.h"
#include "app/operator_service.h"
#include "log/messages.h"
#include "model/kind_table.h"
#include "model/scanner.h"
#include "remote/tcp_ip.h"
#include "xml/xml_term.h"

#include <QSaveFile>
#include <QStringConverter>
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

// No installation nests nearly this deep; the limit keeps a hostile file from
// exhausting the stack.
constexpr int kMaxDepth = 32;
constexpr int kPcRow = 0;

int Depth(const tElement* element)
{
    int depth = 0;
    for (; element; element = element->fParent)
        ++depth;
    return depth;
}

std::unique_ptr<tElement> ReadBlock(tElement* parent, tBaseScan& scanner, bool root)
{
    if (Depth(parent) >= kMaxDepth)
        scanner.ErrorAtToken(scan_code::kTooDeep);
    const int32_t id = scanner.ReadInteger(-2147483646, 2147483646, scan_code::kBadNumber);
    QString keyword = scanner.ReadIdentifier(scan_code::kUnknownKind);
    const int row = FindKindRow(keyword);
    if (row < 0 || (root && row != kPcRow))
        scanner.ErrorAtPreviousToken(scan_code::kUnknownKind);
    scanner.Expect(u"DESCR", scan_code::kDescrMissing);
    QString descr = scanner.ReadText(scan_code::kDescrNotText);
    return tElement::CreateFromScanner(KindTable()[row].create, parent, scanner, std::move(descr),
                                       std::move(keyword), id);
}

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

std::unique_ptr<tElement> tNet::ReadElement(tElement* parent, tBaseScan& scanner)
{
    return ReadBlock(parent, scanner, false);
}

std::unique_ptr<tNet> tNet::ReadRoot(tBaseScan& scanner)
{
    std::unique_ptr<tElement> root = ReadBlock(nullptr, scanner, true);
    return std::unique_ptr<tNet>(static_cast<tNet*>(root.release()));
}

bool tNet::SaveStructure()
{
    return SaveStructureTo(StructureFileName());
}

bool tNet::SaveStructureTo(const QString& fileName)
{
    QSaveFile file(fileName);
    bool written = file.open(QIODevice::WriteOnly);
    if (written) {
        QTextStream stream(&file);
        stream.setEncoding(QStringConverter::Utf8);
        SaveTree(stream, 0);
        stream.flush();
        // Uncommitted, the temporary file goes and the old one stays.
        written = stream.status() == QTextStream::Ok && file.error() == QFileDevice::NoError && file.commit();
    }
    if (!written)
        Operator().ShowMessage(MsgFormat("StructSaveErr", {fileName, file.errorString()}));
    return written;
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
