/*
 * The installation tree is built here. tChildList owns each element's children in file order, and
 * tElement supplies the defaults that the kinds override. Most operations walk down the tree:
 * start, enable, log switches, requests, ticks and counters. The line operations a terminal asks
 * for travel up through fParent until some kind answers them. Stop is counted: each element sets
 * fPending from its children and reports ChildStopped to its parent once the last child has
 * reported. Loading builds elements recursively from a scanner through tNet::ReadElement, and
 * saving writes the matching indented blocks that end in END.
 */
#include "model/element.h"

#include "model/error_state_notice.h"
#include "model/key_writer.h"
#include "model/net.h"
#include "model/scan_exception.h"
#include "model/scanner.h"
#include "platform/clock.h"
#include "platform/operator_service.h"
#include "platform/status_display.h"

#include <QTextStream>

#include <algorithm>


tChildList::~tChildList()
{
    Clear();
}

// Elements are only appended, so the returned index is always the last one.
int tChildList::Add(std::unique_ptr<tElement> element)
{
    fItems.push_back(std::move(element));
    return Count() - 1;
}

std::unique_ptr<tElement> tChildList::Remove(const tElement* element)
{
    const auto it = std::find_if(fItems.begin(), fItems.end(),
                                 [element](const std::unique_ptr<tElement>& e) { return e.get() == element; });
    if (it == fItems.end())
        return nullptr;
    // The pointer is moved out before the erase, so the vector never keeps a null slot and the
    // caller receives sole ownership.
    std::unique_ptr<tElement> removed = std::move(*it);
    fItems.erase(it);
    return removed;
}

void tChildList::Clear()
{
    // First to last, and each element leaves the list before it is destroyed,
    // so a destructor that looks at its siblings never sees a dead one.
    while (!fItems.empty()) {
        std::unique_ptr<tElement> first = std::move(fItems.front());
        fItems.erase(fItems.begin());
        first.reset();
    }
}

// Linear search by identity; -1 when the element is not a child.
int tChildList::IndexOf(const tElement* element) const
{
    for (int i = 0; i < Count(); ++i) {
        if (At(i) == element)
            return i;
    }
    return -1;
}

uint32_t NodeColourRgb(tNodeColour colour)
{
    switch (colour) {
    case tNodeColour::Disabled:
        return 0xFF00FF;
    case tNodeColour::InError:
        return 0xFF0000;
    case tNodeColour::Normal:
    case tNodeColour::Current:
        break;
    }
    return 0x000000;
}


tElement::tElement(tElement* parent, int32_t id, QString descr, QString kind)
    : fParent(parent), fId(id), fKind(std::move(kind)), fDescr(std::move(descr))
{
}

tElement::~tElement()
{
    // Children go while this element is still whole enough to be their parent.
    fChildren.Clear();
}

int tElement::AddChild(std::unique_ptr<tElement> child)
{
    // The child is re-parented here, so a factory may build it with any parent.
    child->fParent = this;
    return fChildren.Add(std::move(child));
}

void tElement::DeleteChild(tElement* child)
{
    // The returned owner is dropped at once, which destroys the child; a pointer that is not a
    // child is ignored.
    fChildren.Remove(child);
}

void tElement::DeleteSelf()
{
    // A root has no parent and so stays alive. Otherwise this returns into a destroyed object, and
    // the caller must not touch it.
    if (fParent)
        fParent->DeleteChild(this);
}

bool tElement::AddNewChild(tElement*& child)
{
    // child is set even on failure, to nullptr; the base NewChild makes nothing, so only an
    // overriding kind ever adds a child here.
    std::unique_ptr<tElement> created = NewChild();
    child = created.get();
    if (!created)
        return false;
    AddChild(std::move(created));
    return true;
}

// Depth-first with the parent before its children, so the first match in file order wins.
tElement* tElement::FindById(int32_t id)
{
    if (fId == id)
        return this;
    for (tElement* child : fChildren) {
        if (tElement* found = child->FindById(id))
            return found;
    }
    return nullptr;
}

// A leaf answers its own id. An inner element answers only its descendants' maximum, starting from
// 0, and leaves out its own id: a root 1 with children 5 and 3 gives 5, and a root 9 with a child
// 4 gives 4.
int32_t tElement::GetMaxId() const
{
    if (fChildren.IsEmpty())
        return fId;
    int32_t result = 0;
    for (tElement* child : fChildren)
        result = std::max(result, child->GetMaxId());
    return result;
}

void tElement::CountTerminals(int& count) const
{
    // A terminal is counted and its children are still walked, so terminals below terminals count
    // too.
    if (IsTerminal())
        ++count;
    for (tElement* child : fChildren)
        child->CountTerminals(count);
}

int tElement::CountEnabledChildren() const
{
    return static_cast<int>(std::count_if(fChildren.begin(), fChildren.end(),
                                          [](const tElement* child) { return child->fEnabled; }));
}

// Pre-order, so proc sees the parent before its children. Count is read again on every pass, so
// children that proc appends are visited as well.
void tElement::ForEach(const std::function<void(tElement*)>& proc)
{
    proc(this);
    for (int i = 0; i < fChildren.Count(); ++i)
        fChildren.At(i)->ForEach(proc);
}

tElement* tElement::GetLineOwner() const
{
    // A child of a line answers the line's own parent. For a terminal under a line under a card,
    // that gives the card; any other element answers its parent.
    if (fParent && fParent->IsLine())
        return fParent->fParent;
    return fParent;
}

tElement* tElement::ChildWithAddress(int address) const
{
    for (tElement* child : fChildren) {
        if (child->GetAddress() == address)
            return child;
    }
    return nullptr;
}

int tElement::HighestChildAddress() const
{
    // Starts at -1, so children that all answer the base -1 still give -1.
    int highest = -1;
    for (tElement* child : fChildren)
        highest = std::max(highest, child->GetAddress());
    return highest;
}

tElement* tElement::ChildLine(int lineNo) const
{
    for (tElement* child : fChildren) {
        if (child->IsLine() && child->GetLineNumber() == lineNo)
            return child;
    }
    return nullptr;
}

int tElement::HighestChildLine() const
{
    int highest = -1;
    for (tElement* child : fChildren) {
        if (child->IsLine())
            highest = std::max(highest, child->GetLineNumber());
    }
    return highest;
}

bool tElement::EnabledInTree() const
{
    // Walks up to the root, so one disabled ancestor disables the whole branch.
    for (const tElement* e = this; e; e = e->fParent) {
        if (!e->fEnabled)
            return false;
    }
    return true;
}

bool tElement::ErrorInTree() const
{
    for (const tElement* e = this; e; e = e->fParent) {
        if (e->fInError)
            return true;
    }
    return false;
}

// A leaf answers its own flag. A terminal in error answers true without looking below it. Any
// other element needs every child to answer true, so a line with one terminal in error and one
// that is not gives false, even when the line itself is in error.
bool tElement::AllTerminalsInError() const
{
    // A concentrator in error answers for every terminal behind it.
    if (fChildren.IsEmpty() || (fInError && IsTerminal()))
        return fInError;
    for (tElement* child : fChildren) {
        if (!child->AllTerminalsInError())
            return false;
    }
    return true;
}

bool tElement::LogEnabledInTree() const
{
    for (const tElement* e = this; e; e = e->fParent) {
        if (!e->fLogEnabled)
            return false;
    }
    return true;
}

void tElement::LogEvent(LogLevel level, int32_t elementNo, const QString& text) const
{
    // ::LogEvent is the global logger; the member only adds the filter on this branch's log
    // switches.
    if (LogEnabledInTree())
        ::LogEvent(level, elementNo, text);
}

bool tElement::LogWanted(LogLevel level) const
{
    // The level is checked first, so the walk up the ancestors happens only for levels that are
    // taken.
    return LogLevelTaken(level) && LogEnabledInTree();
}

void tElement::LogLineData(LogLevel level, int32_t elementNo, const QByteArray& data) const
{
    if (LogWanted(level))
        ::LogLineData(level, elementNo, data);
}

void tElement::UpdateStatus()
{
    using status_display::ElementStatus;
    ElementStatus status = ElementStatus::Normal;
    // Being disabled anywhere above wins over this element's own error.
    if (!EnabledInTree())
        status = ElementStatus::Disabled;
    else if (fInError)
        status = ElementStatus::InError;
    status_display::SetStatus(fId, status);
}

void tElement::RefreshStatus()
{
    ForEach([](tElement* e) { e->UpdateStatus(); });
}

void tElement::ShowInStatusWindow()
{
    // The id, kind and description of each element in the subtree are registered before its first
    // status is set.
    ForEach([](tElement* e) {
        status_display::AddInfo(e->fId, e->fKind, e->fDescr);
        e->UpdateStatus();
    });
}

void tElement::FillOutline(int parentIndex, tOutline& outline)
{
    // Each element adds its node first and passes the returned index to its children, so the view
    // gets the same nesting as the tree.
    const int node = outline.AddNode(parentIndex, GetDisplayText(), this);
    for (tElement* child : fChildren)
        child->FillOutline(node, outline);
}

QList<int> tElement::TreePictures() const
{
    QList<int> pictures;
    if (!fLogEnabled)
        pictures << picture::kLogOff;
    if (fPicture >= picture::kFirst && fPicture <= picture::kLast)
        pictures << fPicture;
    return pictures;
}

// Only the element's own switch is checked here, not its ancestors', and being disabled wins over
// being in error.
tNodeColour tElement::NodeColour(bool current) const
{
    if (!fEnabled)
        return tNodeColour::Disabled;
    if (fInError)
        return tNodeColour::InError;
    return current ? tNodeColour::Current : tNodeColour::Normal;
}

void tElement::SaveTree(QTextStream& file, int indent)
{
    // Writes "id kind", then the keys and each child's block two spaces deeper, then END at the
    // opening indent; CreateFromScanner reads this same shape back.
    key_writer::WriteLine(file, indent, QString::number(fId) + u' ' + fKind);
    SaveKeys(file, indent + 2);
    for (tElement* child : fChildren)
        child->SaveTree(file, indent + 2);
    key_writer::WriteLine(file, indent, QStringLiteral("END"));
}

std::unique_ptr<tElement> tElement::CreateFromScanner(tElementFactory create, tElement* parent, tBaseScan& scanner,
                                                  QString descr, QString kind, int32_t id)
{
    std::unique_ptr<tElement> element = create(parent, id, std::move(descr), std::move(kind));
    // Keys are read before any child block, so every key must precede the first child in the file.
    element->LoadKeys(scanner);
    // The loop stops at END without using it up; each child reads past its own END before the loop
    // tests again.
    while (!scanner.IsToken(u"END"))
        element->AddChild(tNet::ReadElement(element.get(), scanner));
    // The root's END is the last token read: whatever follows it is no part
    // of the structure, not even a token that would be wrong.
    if (parent)
        scanner.NextToken();
    // AfterLoad runs once all children exist, so a kind can settle using them.
    element->AfterLoad();
    return element;
}

void tElement::CheckOwnNumber(tUniqueNumbers& numbers) const
{
    // Throws on a duplicate; the number is claimed only when it is new.
    if (numbers.contains(fId))
        throw tScanException(scan_code::kDuplicateNumber);
    numbers.insert(fId);
}

void tElement::CheckRemoteKey(tUniqueList& addresses, const QString& key)
{
    if (addresses.contains(key))
        throw tScanException(scan_code::kDuplicateRemote);
    addresses.insert(key);
}

QString tElement::GetIpAddress() const
{
    return fIpAddress;
}

void tElement::SaveKeys(QTextStream& file, int indent)
{
    key_writer::WriteKey(file, indent, QStringLiteral("DESCR"), key_writer::Quoted(fDescr));
    key_writer::WriteKey(file, indent, QStringLiteral("ENABLED"), key_writer::Bool(fEnabled));
}

void tElement::LoadKeys(tBaseScan& scanner)
{
    // A missing ENABLED leaves the element enabled; DESCR reaches the element through the factory,
    // not here.
    fEnabled = scanner.Accept(u"ENABLED") ? scanner.ReadBool(scan_code::kBoolExpected) : true;
}

void tElement::AfterLoad() {}

void tElement::ListTerminals(QStringList& list)
{
    for (int i = 0; i < fChildren.Count(); ++i)
        fChildren.At(i)->ListTerminals(list);
}

bool tElement::Edit()
{
    return false;
}

int tElement::GetMaxLineNumber() const
{
    return -1;
}

tElement* tElement::FindLine(int)
{
    return nullptr;
}

int tElement::GetLineLimit() const
{
    return 0;
}

int tElement::GetMaxAddress() const
{
    return -1;
}

tElement* tElement::FindTerminal(int)
{
    return nullptr;
}

QString tElement::GetDisplayText() const
{
    // Starts with a space: id 12, kind "X" and description "North" give " 12 X North".
    return u' ' + QString::number(fId) + u' ' + fKind + u' ' + fDescr;
}

std::unique_ptr<tElement> tElement::NewChild()
{
    return nullptr;
}

int tElement::GetLineNumber() const
{
    return -1;
}

int tElement::GetAddress() const
{
    return -1;
}

int tElement::GetFullAddress() const
{
    return -1;
}

bool tElement::IsCompressed() const
{
    return false;
}

bool tElement::IsConcentrator() const
{
    return false;
}

bool tElement::IsConcentrated() const
{
    return false;
}

bool tElement::IsLine() const
{
    return false;
}

bool tElement::CanHaveSlaves() const
{
    return false;
}

bool tElement::IsTelephone() const
{
    return false;
}

bool tElement::IsTcpIp() const
{
    return false;
}

bool tElement::IsOneBased() const
{
    return false;
}

bool tElement::IsLk8800() const
{
    return false;
}

bool tElement::OnTelephone() const
{
    return fParent && fParent->IsTelephone();
}

bool tElement::OnTcpIp() const
{
    return fParent && fParent->IsTcpIp();
}

bool tElement::OnLk8800() const
{
    return fParent && fParent->IsLk8800();
}

bool tElement::IsTerminal() const
{
    return false;
}

void tElement::Start()
{
    // Only enabled children are counted here, while Stop counts all of them.
    fPending = CountEnabledChildren();
    for (int i = 0; i < fChildren.Count(); ++i)
        fChildren.At(i)->Start();
}

void tElement::Stop()
{
    // A leaf reports straight to its parent; these leaf reports are how the counts climb back to
    // the root.
    if (fChildren.IsEmpty()) {
        if (fParent)
            fParent->ChildStopped();
        return;
    }
    // Every child reports once, enabled or not, and may do so before the
    // loop has reached the next one.
    fPending = fChildren.Count();
    for (int i = 0; i < fChildren.Count(); ++i)
        fChildren.At(i)->Stop();
}

void tElement::ReceiveFrame(const QByteArray&) {}

void tElement::ReceiveCode(int) {}

// The operations a terminal asks of its line go up the tree. Only an
// element with a parent is ever asked; a parentless one answers 0 rather
// than crash.
void tElement::StopTimer()
{
    if (fParent)
        fParent->StopTimer();
}

void tElement::ChildStopped()
{
    // last is taken before the decrement, so only the report that takes fPending from 1 to 0 goes
    // up. With three children, 3→2 and 2→1 stay here and 1→0 reaches the parent; further reports
    // go negative and stay here.
    const bool last = fPending == 1;
    --fPending;
    if (last && fParent)
        fParent->ChildStopped();
}

void tElement::PollDone()
{
    if (fParent)
        fParent->PollDone();
}

void tElement::PollNoAnswer()
{
    if (fParent)
        fParent->PollNoAnswer();
}

void tElement::PollAddress(int address)
{
    if (fParent)
        fParent->PollAddress(address);
}

void tElement::PollAll()
{
    if (fParent)
        fParent->PollAll();
}

void tElement::TerminalFailed()
{
    if (fParent)
        fParent->TerminalFailed();
}

void tElement::LineFailed()
{
    if (fParent)
        fParent->LineFailed();
}

int tElement::SendAndWait(const QByteArray& text, int timeoutMs, const tCharSet& endChars)
{
    // If no element on the way up overrides this, the root answers 0.
    return fParent ? fParent->SendAndWait(text, timeoutMs, endChars) : 0;
}

QByteArray tElement::ReadReply()
{
    // Unlike WaitReply, this does not forward upward, so a reply comes only from the element's own
    // override.
    return {};
}

void tElement::WaitReply(int timeoutMs)
{
    if (fParent)
        fParent->WaitReply(timeoutMs);
}

void tElement::ConnectionError(const QString&) {}

void tElement::OpenLine() {}

void tElement::CloseLine() {}

void tElement::SetAnswerChar(uint8_t c)
{
    if (fParent)
        fParent->SetAnswerChar(c);
}

void tElement::ResetProtocol() {}

int tElement::GetPauseTime()
{
    return 1000;
}

int tElement::GetDataTime()
{
    return 1000;
}

int tElement::GetEotTime()
{
    return 1000;
}

int tElement::GetInterval()
{
    return 1000;
}

int tElement::GetRetryDelay()
{
    return 1000;
}

void tElement::LogOn()
{
    // Only this element's switch changes. Descendants are told through ChildLogOn, which in the
    // base just passes the call down, so their own switches stay as they are and LogEnabledInTree
    // follows the ancestors.
    fLogEnabled = true;
    for (int i = 0; i < fChildren.Count(); ++i)
        fChildren.At(i)->ChildLogOn();
    Operator().RefreshElement(this);
}

void tElement::LogOff()
{
    fLogEnabled = false;
    for (int i = 0; i < fChildren.Count(); ++i)
        fChildren.At(i)->ChildLogOff();
    Operator().RefreshElement(this);
}

void tElement::ChildLogOn()
{
    for (int i = 0; i < fChildren.Count(); ++i)
        fChildren.At(i)->ChildLogOn();
}

void tElement::ChildLogOff()
{
    for (int i = 0; i < fChildren.Count(); ++i)
        fChildren.At(i)->ChildLogOff();
}

void tElement::Enable()
{
    // As with logging, only this switch changes. Children get ParentEnabled, the notice climbs to
    // the ancestors through ElementEnabled, and the whole subtree's status is redrawn because
    // EnabledInTree depends on the ancestors.
    fEnabled = true;
    for (int i = 0; i < fChildren.Count(); ++i)
        fChildren.At(i)->ParentEnabled();
    NotifyEnabled(this);
    Operator().RefreshElement(this);
    RefreshStatus();
}

void tElement::Disable()
{
    fEnabled = false;
    for (int i = 0; i < fChildren.Count(); ++i)
        fChildren.At(i)->ParentDisabled();
    NotifyDisabled(this);
    Operator().RefreshElement(this);
    RefreshStatus();
}

void tElement::EnableTerminals()
{
    for (int i = 0; i < fChildren.Count(); ++i)
        fChildren.At(i)->EnableTerminals();
}

void tElement::DisableTerminals()
{
    for (int i = 0; i < fChildren.Count(); ++i)
        fChildren.At(i)->DisableTerminals();
}

void tElement::ParentEnabled()
{
    for (int i = 0; i < fChildren.Count(); ++i)
        fChildren.At(i)->ParentEnabled();
}

void tElement::ParentDisabled()
{
    for (int i = 0; i < fChildren.Count(); ++i)
        fChildren.At(i)->ParentDisabled();
}

void tElement::NotifyEnabled(tElement* element)
{
    ElementEnabled(element);
}

void tElement::NotifyDisabled(tElement* element)
{
    ElementDisabled(element);
}

void tElement::ElementEnabled(tElement* element)
{
    if (fParent)
        fParent->ElementEnabled(element);
}

void tElement::ElementDisabled(tElement* element)
{
    if (fParent)
        fParent->ElementDisabled(element);
}

void tElement::LineEnabled(tElement*) {}

void tElement::LineDisabled(tElement*) {}

void tElement::SetInError()
{
    // Repeated calls do nothing, so fErrorSince keeps the time of the first failure and one notice
    // is sent per error period.
    if (fInError)
        return;
    fInError = true;
    fErrorSince = platform::Clock::Now();
    NotifyErrorState(*this, true);
    Operator().RefreshElement(this);
    UpdateStatus();
}

void tElement::ClearError()
{
    // Mirrors SetInError: a second clear sends no notice.
    if (!fInError)
        return;
    fInError = false;
    fErrorSince = 0;
    NotifyErrorState(*this, false);
    Operator().RefreshElement(this);
    UpdateStatus();
}

void tElement::RequestSendTime()
{
    fSendTime = true;
    for (int i = 0; i < fChildren.Count(); ++i)
        fChildren.At(i)->RequestSendTime();
}

void tElement::RequestSendLegal()
{
    fSendLegal = true;
    for (int i = 0; i < fChildren.Count(); ++i)
        fChildren.At(i)->RequestSendLegal();
}

void tElement::RequestStatusCheck()
{
    fStatusCheck = true;
    fLastCheck = 0;
    for (int i = 0; i < fChildren.Count(); ++i)
        fChildren.At(i)->RequestStatusCheck();
}

void tElement::QueueMessage(tClientHandle, const QString&) {}

bool tElement::FindChildWithFile(int32_t&, int&, QString&)
{
    return false;
}

bool tElement::FindChildWithData(int32_t&, int&, QByteArray&)
{
    return false;
}

void tElement::SecondTick()
{
    for (int i = 0; i < fChildren.Count(); ++i)
        fChildren.At(i)->SecondTick();
}

bool tElement::CanDial()
{
    return false;
}

bool tElement::IsVantaElement() const
{
    return false;
}

bool tElement::SendsOwnFiles() const
{
    // Follows the kind's IsVantaElement answer, so those kinds need no separate override.
    return IsVantaElement();
}

bool tElement::CanConnectNow()
{
    return false;
}

bool tElement::IsConnectedNow()
{
    return false;
}

void tElement::Connect() {}

void tElement::Disconnect() {}

void tElement::ResetCallState() {}

void tElement::WriteSummary(QTextStream& file)
{
    for (int i = 0; i < fChildren.Count(); ++i)
        fChildren.At(i)->WriteSummary(file);
}

void tElement::AddReceived(int32_t count)
{
    fReceived += count;
    // The display receives the increment, not the running total.
    status_display::SetRicev(fId, count);
}

void tElement::AddSaved()
{
    fSaved += 1;
    status_display::SetSalv(fId, 1);
}

void tElement::ResetCounters()
{
    for (int i = 0; i < fChildren.Count(); ++i)
        fChildren.At(i)->ResetCounters();
}

void tElement::PrepareStart()
{
    for (int i = 0; i < fChildren.Count(); ++i)
        fChildren.At(i)->PrepareStart();
}

void tElement::ReplyTimeout() {}

void tElement::CancelMessages()
{
    // An element holding a message from an owner (0 means none) reports to that owner that the
    // message was not delivered.
    if (fMessageOwner != 0)
        ReplyMessageResult(fMessageOwner, fId, false);
    for (int i = 0; i < fChildren.Count(); ++i)
        fChildren.At(i)->CancelMessages();
}

tElement* tElement::FindByName(const QString& name)
{
    // The base never matches itself; it returns the first hit among its children in file order.
    for (tElement* child : fChildren) {
        if (tElement* found = child->FindByName(name))
            return found;
    }
    return nullptr;
}

void tElement::ScheduleTick(platform::tDateTime now)
{
    for (int i = 0; i < fChildren.Count(); ++i)
        fChildren.At(i)->ScheduleTick(now);
}

void tElement::CheckUnique(tUniqueNumbers& numbers, tUniqueList& addresses)
{
    // Each element makes its own claims before its children do, so the element met second in
    // pre-order raises the duplicate error.
    CheckOwnUnique(numbers, addresses);
    for (tElement* child : fChildren)
        child->CheckUnique(numbers, addresses);
}

void tElement::CheckOwnUnique(tUniqueNumbers& numbers, tUniqueList&)
{
    // The base claims only its number and takes no address key.
    CheckOwnNumber(numbers);
}

QString tElement::GetDriverXml(bool, bool)
{
    return {};
}

bool tElement::SupportsDriverCommands()
{
    return false;
}

QString tElement::GetDriverIdXml()
{
    return {};
}

void tElement::DriverSendFile(const QString&, const QString&, tDriverDone, int32_t) {}

void tElement::DriverReceiveFile(const QString&, const QString&, tDriverDone, int32_t) {}

void tElement::DriverSendCommand(const QString&, int32_t, tDriverDone) {}

void tElement::DriverRequestVersion(int32_t, tDriverDone) {}

int tElement::GetCardNumber() const
{
    return -1;
}

bool tElement::IsAtRemote(const QString&, const QString&) const
{
    return false;
}
