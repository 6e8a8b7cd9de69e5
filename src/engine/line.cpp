/*
 * A line element of the net. It keeps a line number, saved and loaded as the LINE key after the
 * base keys, and finds terminals among its children by address. When its parent is on an LK8800
 * card, it edits through the card windows and tells the parent when it is enabled or disabled.
 */
#include "engine/line.h"

#include "engine/lk8800.h"
#include "model/key_writer.h"
#include "model/scanner.h"
#include "model/structure_dialogs.h"

tLine::tLine(tElement* parent, int32_t id, QString descr, QString kind)
    : tElement(parent, id, std::move(descr), std::move(kind))
{
    fPicture = picture::kLine;
}

int tLine::CheckCardLine(int32_t n)
{
    return n >= 0 && n <= 5 ? 0 : 22;
}

void tLine::SaveLineKey(QTextStream& file, int indent, int32_t lineNo)
{
    key_writer::WriteKey(file, indent, QStringLiteral("LINE"), QString::number(lineNo));
}

int32_t tLine::LoadLineKey(tBaseScan& scanner, int (*check)(int32_t))
{
    scanner.Expect(u"LINE", 21);
    // The scanner checks the number first; a non-zero code from check is then reported at the
    // number just read.
    const int32_t lineNo = scanner.ReadInteger(0, 2147483646, 10);
    if (const int code = check(lineNo))
        scanner.ErrorAtPreviousToken(code);
    return lineNo;
}

int tLine::GetLineNumber() const
{
    return fLineNo;
}

bool tLine::IsConcentrator() const
{
    // A line counts as a concentrator only through its parent, so a line without a parent is not
    // one.
    return fParent && fParent->IsConcentrator();
}

bool tLine::IsLine() const
{
    return true;
}

tElement* tLine::FindTerminal(int address)
{
    return ChildWithAddress(address);
}

int tLine::GetMaxAddress() const
{
    return HighestChildAddress();
}

QString tLine::GetDisplayText() const
{
    return u' ' + QString::number(fId) + u' ' + fKind + u' ' + QString::number(fLineNo) + u' ' + fDescr;
}

std::unique_ptr<tElement> tLine::NewChild()
{
    return InsertTerminalDialog(*this);
}

bool tLine::Edit()
{
    tCardWindows* windows = CardWindows();
    // Off a card, or with no card windows, the base element editor is used.
    if (!OnLk8800() || !windows)
        return tElement::Edit();
    return windows->EditLine(*fParent, *this);
}

void tLine::Start() {}

void tLine::Stop()
{
    // The line has nothing of its own to stop; it only tells its parent.
    if (fParent)
        fParent->ChildStopped();
}

void tLine::ChildStopped() {}

void tLine::Enable()
{
    tElement::Enable();
    // The parent is told after the base state has changed.
    if (OnLk8800())
        fParent->LineEnabled(this);
}

void tLine::Disable()
{
    tElement::Disable();
    if (OnLk8800())
        fParent->LineDisabled(this);
}

void tLine::SaveKeys(QTextStream& file, int indent)
{
    tElement::SaveKeys(file, indent);
    SaveLineKey(file, indent, fLineNo);
}

void tLine::LoadKeys(tBaseScan& scanner)
{
    tElement::LoadKeys(scanner);
    // The number is checked with CheckCardLine whatever the parent is.
    fLineNo = LoadLineKey(scanner, &CheckCardLine);
}
