/*
 * Network card element: it passes start, stop, enable and the per-second tick to the tLkTask it
 * owns, and turns enable and disable events of its lines and terminals into switch commands queued
 * on that task. Dialogs reach it only through the installed tCardWindows, held in one
 * function-local static that InstallCardWindows swaps; with none installed, NewChild returns
 * nullptr and Edit returns false. The card number saved under PORT is the same fPortNo that the
 * task reads through GetCardNumber when it opens the card.
 */
#include "engine/lk8800.h"

#include "engine/card_frames.h"
#include "engine/line.h"
#include "engine/lk_task.h"
#include "model/key_writer.h"
#include "model/scanner.h"

#include <utility>

namespace {

// A function-local static, so the holder exists on first use whatever the order of static
// initialization across files.
std::unique_ptr<tCardWindows>& Windows()
{
    static std::unique_ptr<tCardWindows> windows;
    return windows;
}

} // namespace

std::unique_ptr<tCardWindows> InstallCardWindows(std::unique_ptr<tCardWindows> windows)
{
    // std::exchange hands back the previous windows so the caller decides their lifetime; passing
    // nullptr uninstalls them.
    return std::exchange(Windows(), std::move(windows));
}

tCardWindows* CardWindows()
{
    return Windows().get();
}

tLk8800::tLk8800(tElement* parent, int32_t id, QString descr, QString kind)
    : tElement(parent, id, std::move(descr), std::move(kind)), fTask(std::make_unique<tLkTask>(*this))
{
    fPicture = picture::kLk8800;
}

// The task and its card go before the lines they report on.
tLk8800::~tLk8800()
{
    fTask.reset();
}

bool tLk8800::IsConcentrator() const
{
    return true;
}

bool tLk8800::IsLk8800() const
{
    return true;
}

int tLk8800::GetCardNumber() const
{
    return fPortNo;
}

int tLk8800::GetLineLimit() const
{
    // Line numbers count from 0, so the highest a line may take is one below kLines; the line
    // dialog offers 0 up to this value.
    return card_frames::kLines - 1;
}

tElement* tLk8800::FindLine(int lineNo)
{
    return ChildLine(lineNo);
}

int tLk8800::GetMaxLineNumber() const
{
    return HighestChildLine();
}

QString tLk8800::GetDisplayText() const
{
    // For id 5, kind LK8800, port 2 and description Hall this gives " 5 LK8800 2 Hall".
    return u' ' + QString::number(fId) + u' ' + fKind + u' ' + QString::number(fPortNo) + u' ' + fDescr;
}

std::unique_ptr<tElement> tLk8800::NewChild()
{
    if (tCardWindows* windows = CardWindows())
        return windows->InsertLine(*this);
    return nullptr;
}

bool tLk8800::Edit()
{
    tCardWindows* windows = CardWindows();
    // The card number before the dialog: when the dialog changed it, the open card is closed and
    // the next Start opens the one now selected.
    const int32_t card = fPortNo;
    if (!windows || !windows->EditDevice(*this))
        return false;
    if (fPortNo != card)
        fTask->CloseCard();
    return true;
}

void tLk8800::Start()
{
    fTask->Start();
}

void tLk8800::Stop()
{
    fTask->Stop();
}

void tLk8800::PrepareStart()
{
    tElement::PrepareStart();
    fTask->ClearStop();
}

void tLk8800::ChildStopped()
{
    if (fParent)
        fParent->ChildStopped();
}

void tLk8800::Enable()
{
    tElement::Enable();
    // Resume acts only on a resting task, cutting its retry wait short so a just-enabled network
    // is served at once.
    fTask->Resume();
}

void tLk8800::ParentEnabled()
{
    fTask->Resume();
    tElement::ParentEnabled();
}

void tLk8800::NotifyEnabled(tElement*) {}

void tLk8800::NotifyDisabled(tElement*) {}

tElement* tLk8800::LineOf(const tElement* element) const
{
    tElement* line = element->fParent;
    // Only a terminal whose parent is a line of this very card counts; terminals of other networks
    // and elements that are not terminals give nullptr.
    return element->IsTerminal() && line && line->IsLine() && line->fParent == this ? line : nullptr;
}

void tLk8800::ElementEnabled(tElement* element)
{
    // A terminal enabled under a disabled line or ancestor queues nothing; LineEnabled sends its
    // enable later, when the line comes back.
    if (const tElement* line = LineOf(element); line && element->EnabledInTree())
        fTask->Queue(MakeEnable(line->GetLineNumber(), element->GetAddress()));
}

void tLk8800::ElementDisabled(tElement* element)
{
    if (const tElement* line = LineOf(element))
        fTask->Queue(MakeDisable(line->GetLineNumber(), element->GetAddress()));
}

void tLk8800::LineEnabled(tElement* line)
{
    // Walks every address the card knows rather than the line's children, enabling each terminal
    // that is enabled itself.
    for (int address = 0; address < card_frames::kAddresses; ++address) {
        const tElement* terminal = line->FindTerminal(address);
        if (terminal && terminal->Enabled())
            fTask->Queue(MakeEnable(line->GetLineNumber(), address));
    }
}

void tLk8800::LineDisabled(tElement* line)
{
    // One command for the whole line, with kAll in the terminal position.
    fTask->Queue(MakeDisableLine(line->GetLineNumber()));
}

void tLk8800::RequestSendTime()
{
    fTask->Queue(MakeTime());
}

void tLk8800::RequestSendLegal()
{
    fTask->Queue(MakeLegal());
}

void tLk8800::QueueMessage(tClientHandle owner, const QString& text)
{
    const int line = fMsgAddress / 16;
    const int terminal = fMsgAddress % 16;
    tElement* lineElement = FindLine(line);
    const tElement* target = lineElement ? lineElement->FindTerminal(terminal) : nullptr;
    // The result is reported under the target terminal's id, or under the card's own id when no
    // terminal sits at that address; the text goes out as Latin-1.
    fTask->Queue(MakeMessage(line, terminal, text.toLatin1(), owner, target ? target->fId : fId));
}

void tLk8800::SecondTick()
{
    fTask->SecondTick();
}

void tLk8800::SaveKeys(QTextStream& file, int indent)
{
    tElement::SaveKeys(file, indent);
    key_writer::WriteKey(file, indent, QStringLiteral("PORT"), QString::number(fPortNo));
}

void tLk8800::LoadKeys(tBaseScan& scanner)
{
    tElement::LoadKeys(scanner);
    // Reads back what SaveKeys wrote: the base keys first, then PORT, limited to 0..3 as in the
    // device dialog.
    scanner.Expect(u"PORT", 12);
    fPortNo = scanner.ReadInteger(0, 3, 13);
}
