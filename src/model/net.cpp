/*
 * Builds the installation tree from the structure file and writes it back, and holds the
 * process-wide root. ReadRoot and ReadElement both go through ReadBlock, which reads the number,
 * kind keyword and DESCR text of a block and hands the rest to the kind's factory. SaveStructureTo
 * renders the whole tree to text before it touches the file. Start and Stop drive the root's
 * acquisition. In a single-pass run, fPending counts the lines still polling; each ChildStopped
 * lowers it, and at zero the handler set by SetAcquisitionStoppedHandler is called.
 */
#include "model/net.h"

#include "config/files.h"
#include "config/messages.h"
#include "config/profile_file.h"
#include "model/driver_libraries.h"
#include "model/kind_registry.h"
#include "model/scanner.h"
#include "model/structure_dialogs.h"
#include "model/structure_loader.h"
#include "platform/acquisition_context.h"
#include "platform/operator_service.h"
#include "platform/web_accepting.h"

#include <QSaveFile>
#include <QTextStream>

#include <algorithm>

namespace {

// A function-local static, so the holder is created on the first call rather than at load time.
std::unique_ptr<tNet>& Root()
{
    static std::unique_ptr<tNet> root;
    return root;
}

const QString kXmlHeader = QStringLiteral("<?xml version=\"1.0\"?>\r\n<terminals>\r\n");
const QString kXmlFooter = QStringLiteral("</terminals>\r\n");

// No installation nests nearly this deep; the limit keeps a hostile file from
// exhausting the stack.
constexpr int kMaxDepth = 32;

// Counts the element and its ancestors: nullptr gives 0, the root gives 1, a line directly under
// the root gives 2.
int Depth(const tElement* element)
{
    int depth = 0;
    for (; element; element = element->fParent)
        ++depth;
    return depth;
}

std::unique_ptr<tElement> ReadBlock(tElement* parent, tBaseScan& scanner, bool root)
{
    // The parent chain is measured before anything of the block is read, so a nested block is
    // refused once its parent chain already holds kMaxDepth elements.
    if (Depth(parent) >= kMaxDepth)
        scanner.ErrorAtToken(scan_code::kTooDeep);
    const int32_t id = scanner.ReadInteger(-2147483646, 2147483646, scan_code::kBadNumber);
    QString keyword = scanner.ReadIdentifier(scan_code::kUnknownKind);
    const tKindRegistry* kinds = KindRegistry();
    // With no registry installed, create stays nullptr and every keyword is reported as unknown
    // kind.
    const tElementFactory create = kinds ? kinds->FactoryFor(keyword) : nullptr;
    // Only the root block is held to the root keyword; a nested block passes with any kind the
    // registry knows.
    if (!create || (root && keyword != QStringView(kRootKeyword)))
        scanner.ErrorAtPreviousToken(scan_code::kUnknownKind);
    // After the kind keyword, a block must go on with DESCR and a quoted text, in that order.
    scanner.Expect(u"DESCR", scan_code::kDescrMissing);
    QString descr = scanner.ReadText(scan_code::kDescrNotText);
    return tElement::CreateFromScanner(create, parent, scanner, std::move(descr), std::move(keyword), id);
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
    // The cast needs the root keyword's factory to build a tNet.
    return std::unique_ptr<tNet>(static_cast<tNet*>(root.release()));
}

bool tNet::SaveStructure()
{
    return SaveStructureTo(StructureFileName());
}

bool tNet::SaveStructureTo(const QString& fileName)
{
    // The text is complete in memory before the file is opened, so a failure while rendering the
    // tree never reaches the disk.
    QString text;
    QTextStream stream(&text);
    SaveTree(stream, 0);
    stream.flush();
    QSaveFile file(fileName);
    bool written = file.open(QIODevice::WriteOnly);
    if (written) {
        file.write(EncodeFile(text, StructureFileFormat()));
        // Uncommitted, the temporary file goes and the old one stays.
        written = file.error() == QFileDevice::NoError && file.commit();
    }
    // The operator sees the file name with the device's error text, whether opening, writing or
    // committing failed.
    if (!written)
        Operator().ShowMessage(MsgFormat("StructSaveErr", {fileName, file.errorString()}));
    return written;
}

void tNet::ValidateUnique()
{
    // Fresh sets on each call, so a previous check leaves nothing behind.
    tUniqueNumbers numbers;
    tUniqueList addresses;
    CheckUnique(numbers, addresses);
}

std::unique_ptr<tElement> tNet::NewChild()
{
    return InsertDeviceDialog(*this);
}

int tNet::GetMaxLineNumber() const
{
    return HighestChildLine();
}

tElement* tNet::FindLine(int lineNo)
{
    return ChildLine(lineNo);
}

int tNet::GetMaxLk8800Port() const
{
    // Every child's card number counts, not only those of LK8800 devices; -1 stays when no child
    // reports more.
    int result = -1;
    for (tElement* child : fChildren)
        result = std::max(result, child->GetCardNumber());
    return result;
}

tElement* tNet::FindLk8800(int port)
{
    for (tElement* child : fChildren) {
        if (child->IsLk8800() && child->GetCardNumber() == port)
            return child;
    }
    return nullptr;
}

tElement* tNet::FindRemote(const QString& address, const QString& port)
{
    for (tElement* child : fChildren) {
        if (child->IsAtRemote(address, port))
            return child;
    }
    return nullptr;
}

// Of the driver family's elements only its network masters sit under the root.
bool tNet::HasVantaMaster() const
{
    return std::any_of(fChildren.begin(), fChildren.end(),
                       [](const tElement* child) { return child->IsVantaElement(); });
}

void tNet::Start()
{
    // The failure mark and counters are reset before drivers, web access and children start.
    fFailed = false;
    PrepareStart();
    ResetCounters();
    if (tDriverLibraries* drivers = DriverLibraries())
        drivers->Start();
    SetWebAccepting(true);
    RequestStatusCheck();
    // A zero limit means continuous acquisition: the base class starts the children, and no pass
    // is counted.
    if (Switches().SinglePassLimit == 0) {
        tElement::Start();
        return;
    }
    // An unattended pass ends when every line has made its pass: devices
    // that poll nothing themselves (XML terminals, driver masters) have no
    // pass to wait for, and a tree without a line to poll is done at once.
    fPending = 0;
    // For example, two enabled lines, a disabled TCP/IP device and an XML terminal give fPending
    // 2.
    for (tElement* child : fChildren) {
        if (child->Enabled() && (child->IsLine() || child->IsTcpIp() || child->IsLk8800()))
            ++fPending;
    }
    // Taken before the children start, so decrements made while they start do not change whether
    // the handler is called here.
    const bool nothingToPoll = fPending == 0;
    for (int i = 0; i < fChildren.Count(); ++i)
        fChildren.At(i)->Start();
    if (nothingToPoll)
        AcquisitionStopped();
}

void tNet::Stop()
{
    fFailed = false;
    // Web access and drivers stop before the children are asked to stop.
    SetWebAccepting(false);
    if (tDriverLibraries* drivers = DriverLibraries())
        drivers->Stop();
    // With no children, no ChildStopped will come, so the handler is called at once.
    if (fChildren.IsEmpty()) {
        AcquisitionStopped();
        return;
    }
    tElement::Stop();
}

// With fPending 2, the first stop leaves 1 and the second reaches 0 and calls the handler; further
// calls go below zero and do not call it again.
void tNet::ChildStopped()
{
    --fPending;
    if (fPending == 0)
        AcquisitionStopped();
}

void tNet::WriteSummary(QTextStream& file)
{
    // Start and stop times come from the Events section of the options file; blank entries in the
    // list give empty lines between the groups.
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
    // The children's fragments share one header and footer; with no children only those two
    // remain.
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
    // NetRoot returns nullptr afterwards.
    Root().reset();
}
