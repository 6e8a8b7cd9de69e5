/*
 * Exercises the tElement tree directly. It covers ownership and destruction order, searches and
 * counts over the tree, and the Stop handshake kept in fPending and reported through ChildStopped.
 * It also covers the enable, logging and error switches inherited by descendants, pending-request
 * flags, message cancellation and the duplicate-number check. The last tests check each node's
 * display text, pictures, colours, outline and saved text. Small subclasses record what the base
 * class sends up the tree, or when an element dies, so the tests can check order and counts.
 */
#include "model/element.h"

#include "engine/line.h"
#include "engine/serial_line.h"
#include "engine/talon.h"
#include "model/scan_exception.h"
#include "platform/message_result.h"
#include "support/scripted_operator.h"

#include <QTextStream>

#include <gmock/gmock.h>

#include <memory>
#include <vector>

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Builds a T with the arguments (parent, id, descr, kind) and passes ownership to the parent. The
// returned pointer stays valid while the parent lives. Note that AddTo takes kind before descr.
template <class T = tElement>
T* AddTo(tElement* parent, int32_t id, const QString& kind = QStringLiteral("X"), const QString& descr = {})
{
    auto child = std::make_unique<T>(parent, id, descr, kind);
    T* raw = child.get();
    parent->AddChild(std::move(child));
    return raw;
}

// Counts what the base operations send up the tree.
class Recorder : public tElement {
public:
    using tElement::tElement;
    int stopped = 0;
    std::vector<tElement*> enabled;
    std::vector<tElement*> disabled;
    // Counts the report and then runs the base handling, so the handshake still continues up the
    // tree.
    void ChildStopped() override
    {
        ++stopped;
        tElement::ChildStopped();
    }
    // Records the element without calling the base, so nothing is sent further up.
    void ElementEnabled(tElement* e) override { enabled.push_back(e); }
    void ElementDisabled(tElement* e) override { disabled.push_back(e); }
};

// A line whose task would report later: it does not answer Stop by itself.
class SilentLine : public tElement {
public:
    using tElement::tElement;
    // Because this does nothing, the parent keeps waiting until the test reports for this child by
    // hand.
    void Stop() override {}
};

class Mortal : public tElement {
public:
    Mortal(tElement* parent, int32_t id, std::vector<int32_t>* graveyard)
        : tElement(parent, id, {}, QStringLiteral("M")), fGraveyard(graveyard)
    {
    }
    // Records its number on destruction, so the graveyard vector must outlive every Mortal.
    ~Mortal() override { fGraveyard->push_back(fId); }

private:
    std::vector<int32_t>* fGraveyard;
};

} // namespace

TEST(ElementTree, ChildrenAreDestroyedFirstToLastAndDeleteChildDestroysOne)
{
    std::vector<int32_t> graveyard;
    {
        tElement root(nullptr, 0, {}, QStringLiteral("PC"));
        for (int32_t id : {1, 2, 3})
            root.AddChild(std::make_unique<Mortal>(&root, id, &graveyard));
        // Index 1 holds element 2, which is destroyed at once; the later children shift down, so
        // At(1) is then element 3.
        root.DeleteChild(root.fChildren.At(1));
        EXPECT_THAT(graveyard, ElementsAre(2));
        root.fChildren.At(1)->DeleteSelf();
        EXPECT_THAT(graveyard, ElementsAre(2, 3));
        root.AddChild(std::make_unique<Mortal>(&root, 4, &graveyard));
    }
    // Leaving the scope destroys the remaining children in the order they were added, 1 then 4.
    EXPECT_THAT(graveyard, ElementsAre(2, 3, 1, 4));
}

TEST(ElementTree, GetMaxIdCountsLeavesOnly)
{
    tElement root(nullptr, 7, {}, QStringLiteral("PC"));
    EXPECT_EQ(root.GetMaxId(), 7);

    tElement* line = AddTo(&root, 1);
    AddTo(line, 5);
    AddTo(line, 3);
    EXPECT_EQ(root.GetMaxId(), 5);

    // An inner element's own number is not counted, and the walk starts from 0.
    tElement* negatives = AddTo(&root, 90);
    AddTo(negatives, -4);
    EXPECT_EQ(negatives->GetMaxId(), 0);
    EXPECT_EQ(root.GetMaxId(), 5);
}

TEST(ElementTree, FindByIdIsDepthFirstAndFindsTheFirstInFileOrder)
{
    tElement root(nullptr, 0, {}, QStringLiteral("PC"));
    tElement* a = AddTo(&root, 1);
    tElement* deep = AddTo(a, 9, QStringLiteral("deep"));
    AddTo(&root, 9, QStringLiteral("shallow"));
    // Depth-first search reaches the 9 under element 1 before the later 9 directly under root. The
    // root matches its own number, and a miss gives nullptr.
    EXPECT_EQ(root.FindById(9), deep);
    EXPECT_EQ(root.FindById(0), &root);
    EXPECT_EQ(root.FindById(42), nullptr);
}

TEST(ElementTree, CountsTerminalsAndLineOwner)
{
    tElement root(nullptr, 0, {}, QStringLiteral("PC"));
    tLine* line = AddTo<tLine>(&root, 1, QStringLiteral("LINE"));
    tTalon* concentrator = AddTo<tTalon>(line, 2, QStringLiteral("TALON"));
    tTalon* sub = AddTo<tTalon>(concentrator, 3, QStringLiteral("TALON"));
    AddTo(&root, 4);

    int count = 0;
    // Only the two tTalon elements are counted, not the tLine or the plain element 4.
    root.CountTerminals(count);
    EXPECT_EQ(count, 2);
    // The line has one enabled child; the sub-talon under the concentrator is not counted.
    EXPECT_EQ(line->CountEnabledChildren(), 1);

    // A talon placed directly on the line reports the line's parent as its line owner; a sub-talon
    // reports its concentrator.
    EXPECT_EQ(concentrator->GetLineOwner(), &root);
    EXPECT_EQ(sub->GetLineOwner(), concentrator);
    EXPECT_TRUE(concentrator->IsConcentrator());
    EXPECT_TRUE(sub->IsConcentrated());
    EXPECT_FALSE(concentrator->IsConcentrated());
}

TEST(ElementTree, AllTerminalsInErrorNeedsEveryLeaf)
{
    tElement line(nullptr, 1, {}, QStringLiteral("COM"));
    EXPECT_FALSE(line.AllTerminalsInError());
    line.fInError = true;
    EXPECT_TRUE(line.AllTerminalsInError());

    tElement* t1 = AddTo(&line, 2);
    tElement* t2 = AddTo(&line, 3);
    t1->fInError = true;
    // The line's own error does not count once it has terminals.
    EXPECT_FALSE(line.AllTerminalsInError());
    t2->fInError = true;
    EXPECT_TRUE(line.AllTerminalsInError());
}

// A concentrator that failed takes its sub-terminals down with it: a line whose
// only concentrator is dead has no terminal left working.
TEST(ElementTree, AFailedConcentratorCountsWithItsWholeSubtree)
{
    tElement line(nullptr, 1, {}, QStringLiteral("TSERVER"));
    tTalon* concentrator = AddTo<tTalon>(&line, 2, QStringLiteral("TALON"));
    AddTo<tTalon>(concentrator, 21, QStringLiteral("TALON"));
    AddTo<tTalon>(concentrator, 22, QStringLiteral("TALON"));
    EXPECT_FALSE(line.AllTerminalsInError());
    concentrator->fInError = true;
    // The concentrator's error covers its sub-terminals, although their own flags stay clear.
    EXPECT_TRUE(line.AllTerminalsInError());
}

TEST(StopHandshake, EveryChildReportsOnceBeforeTheParentReportsUp)
{
    Recorder root(nullptr, 0, {}, QStringLiteral("PC"));
    tElement* line = AddTo(&root, 1);
    SilentLine* busy = AddTo<SilentLine>(line, 2);
    tElement* disabled = AddTo(line, 3);
    disabled->fEnabled = false;

    line->Start();
    EXPECT_EQ(line->fPending, 1);

    // Set by hand because root itself was never started but must expect the line's report.
    root.fPending = 1;
    line->Stop();
    // The disabled leaf answered at once; the busy one has not yet.
    EXPECT_EQ(line->fPending, 1);
    EXPECT_EQ(root.stopped, 0);
    // Reporting for the busy child lets the line finish and report to root exactly once.
    busy->fParent->ChildStopped();
    EXPECT_EQ(root.stopped, 1);
}

TEST(StopHandshake, ElementWithoutChildrenReportsAtOnce)
{
    Recorder root(nullptr, 0, {}, QStringLiteral("PC"));
    tElement* leaf = AddTo(&root, 1);
    root.fPending = 1;
    // With no children, Stop reports straight away, bringing root's count from 1 to 0.
    leaf->Stop();
    EXPECT_EQ(root.stopped, 1);
    EXPECT_EQ(root.fPending, 0);
}

TEST(EnableDisable, LineSwitchLeavesTerminalsOwnSwitches)
{
    ScopedScriptedOperator op;
    Recorder root(nullptr, 0, {}, QStringLiteral("PC"));
    tElement* line = AddTo(&root, 1, QStringLiteral("COM"));
    tElement* on = AddTo(line, 2);
    tElement* off = AddTo(line, 3);
    off->fEnabled = false;

    // Disabling flips only the line's own switch. The terminal stays switched on but counts as off
    // in the tree, root is told once and the operator refreshes the line once.
    line->Disable();
    EXPECT_FALSE(line->fEnabled);
    EXPECT_TRUE(on->fEnabled);
    EXPECT_FALSE(on->EnabledInTree());
    EXPECT_THAT(root.disabled, ElementsAre(line));
    EXPECT_THAT(op->refreshed, ElementsAre(line));

    line->Enable();
    EXPECT_TRUE(on->EnabledInTree());
    EXPECT_TRUE(on->fEnabled);
    // Enabling restores the tree state but not the switch the terminal had turned off itself.
    EXPECT_FALSE(off->fEnabled);
    EXPECT_FALSE(off->EnabledInTree());
    EXPECT_THAT(root.enabled, ElementsAre(line));
}

TEST(LoggingSwitch, ChildrenFallSilentWithoutLosingTheirSwitch)
{
    ScopedScriptedOperator op;
    tElement root(nullptr, 0, {}, QStringLiteral("PC"));
    tElement* line = AddTo(&root, 1);
    tElement* terminal = AddTo(line, 2);

    // Logging follows the same pattern: only the line's switch changes, the terminal inherits
    // silence, and the line is refreshed once.
    line->LogOff();
    EXPECT_FALSE(line->fLogEnabled);
    EXPECT_TRUE(terminal->fLogEnabled);
    EXPECT_FALSE(terminal->LogEnabledInTree());
    EXPECT_TRUE(root.LogEnabledInTree());
    EXPECT_THAT(op->refreshed, ElementsAre(line));

    line->LogOn();
    EXPECT_TRUE(terminal->LogEnabledInTree());
}

TEST(ErrorState, SecondSetAndNeedlessClearDoNothing)
{
    ScopedScriptedOperator op;
    tElement root(nullptr, 0, {}, QStringLiteral("PC"));
    tElement* line = AddTo(&root, 1);
    tElement* terminal = AddTo(line, 2);

    terminal->ClearError();
    EXPECT_THAT(op->refreshed, IsEmpty());

    line->SetInError();
    // A second SetInError is ignored, so only one refresh is recorded; the terminal inherits the
    // error state without its own flag.
    line->SetInError();
    EXPECT_THAT(op->refreshed, ElementsAre(line));
    EXPECT_TRUE(terminal->ErrorInTree());
    EXPECT_FALSE(terminal->InError());

    line->ClearError();
    // Only the first ClearError refreshes, adding a single second entry.
    line->ClearError();
    EXPECT_THAT(op->refreshed, ElementsAre(line, line));
    EXPECT_FALSE(terminal->ErrorInTree());
}

TEST(PendingRequests, BaseSetsTheFlagOnTheWholeSubtree)
{
    tElement root(nullptr, 0, {}, QStringLiteral("PC"));
    tElement* line = AddTo(&root, 1);
    tElement* terminal = AddTo(line, 2);
    terminal->fLastCheck = 123.5;

    // Each request walks the whole subtree, setting its flag on every element and resetting
    // fLastCheck, here from 123.5 to 0.
    root.RequestSendTime();
    root.RequestSendLegal();
    root.RequestStatusCheck();
    for (tElement* e : {&root, line, terminal}) {
        EXPECT_TRUE(e->fSendTime);
        EXPECT_TRUE(e->fSendLegal);
        EXPECT_TRUE(e->fStatusCheck);
        EXPECT_EQ(e->fLastCheck, 0);
    }
}

TEST(CancelMessages, ReportsFailureToEveryOwnerInTheSubtree)
{
    std::vector<std::tuple<tClientHandle, int32_t, bool>> replies;
    SetMessageResultHandler([&](tClientHandle owner, int32_t id, bool ok) { replies.emplace_back(owner, id, ok); });

    tElement phone(nullptr, 5, {}, QStringLiteral("TELEPHON"));
    tElement* a = AddTo(&phone, 6);
    AddTo(&phone, 7);
    tElement* c = AddTo(a, 8);
    a->fMessageOwner = 11;
    c->fMessageOwner = 12;

    // Replies come in tree order, only for elements with an owner: 11 for element 6, then 12 for
    // element 8, both as failures. Element 7 has no owner set and sends none.
    phone.CancelMessages();
    // Cleared while replies is still alive, so no later result reaches the captured vector.
    SetMessageResultHandler(nullptr);
    EXPECT_THAT(replies, ElementsAre(std::make_tuple(tClientHandle(11), 6, false),
                                     std::make_tuple(tClientHandle(12), 8, false)));
}

TEST(Uniqueness, DuplicateNumberRaises105WithoutPosition)
{
    tElement root(nullptr, 0, {}, QStringLiteral("PC"));
    AddTo(AddTo(&root, 1), 7);
    // The two 7s sit under different parents, so the check must span the whole tree, not one
    // level.
    AddTo(AddTo(&root, 2), 7);

    tUniqueNumbers numbers;
    tUniqueList addresses;
    try {
        root.CheckUnique(numbers, addresses);
        FAIL() << "duplicate accepted";
    } catch (const tScanException& e) {
        EXPECT_EQ(e.Code(), 105);
        EXPECT_EQ(e.Position(), 0);
    }
}

TEST(TreeView, DisplayTextPicturesAndColours)
{
    tElement root(nullptr, 0, QStringLiteral("Sede"), QStringLiteral("PC"));
    root.fPicture = picture::kNet;
    tSerialLine* line = AddTo<tSerialLine>(&root, 12, QStringLiteral("COM"), QStringLiteral("Reparto A"));
    tElement* terminal = AddTo(line, 13);
    terminal->fPicture = picture::kTerminal;

    // The base text; kinds add their own fields to it.
    EXPECT_EQ(root.GetDisplayText(), QStringLiteral(" 0 PC Sede"));

    line->fLogEnabled = false;
    // With logging off, the log-off picture comes before the line's own picture.
    EXPECT_THAT(line->TreePictures(), ElementsAre(picture::kLogOff, picture::kLine));
    EXPECT_THAT(terminal->TreePictures(), ElementsAre(picture::kTerminal));
    terminal->fPicture = picture::kNone;
    EXPECT_THAT(terminal->TreePictures(), IsEmpty());
    terminal->fPicture = 14;
    EXPECT_THAT(terminal->TreePictures(), IsEmpty());

    // The colours follow the node's own switches, not the inherited ones.
    EXPECT_EQ(terminal->NodeColour(false), tNodeColour::Normal);
    EXPECT_EQ(terminal->NodeColour(true), tNodeColour::Current);
    line->fEnabled = false;
    line->fInError = true;
    // Disabled takes precedence over the line's own error flag, even for the current node.
    EXPECT_EQ(line->NodeColour(true), tNodeColour::Disabled);
    EXPECT_EQ(terminal->NodeColour(false), tNodeColour::Normal);
    terminal->fInError = true;
    // The terminal's own error beats being the current node.
    EXPECT_EQ(terminal->NodeColour(true), tNodeColour::InError);
    EXPECT_EQ(NodeColourRgb(tNodeColour::Disabled), 0xFF00FFu);
    EXPECT_EQ(NodeColourRgb(tNodeColour::InError), 0xFF0000u);
}

TEST(TreeView, FillOutlineAddsNodesPreOrderUnderTheirParents)
{
    // AddNode returns the new node's 1-based position, which its children receive as their parent
    // index. Root gets 1, the first COM 2 and T 3, while the second COM is again placed under 1.
    struct Outline : tOutline {
        std::vector<std::pair<int, QString>> nodes;
        int AddNode(int parentIndex, const QString& text, tElement*) override
        {
            nodes.emplace_back(parentIndex, text);
            return static_cast<int>(nodes.size());
        }
    } outline;
    tElement root(nullptr, 0, {}, QStringLiteral("PC"));
    tElement* line = AddTo(&root, 1, QStringLiteral("COM"));
    AddTo(line, 2, QStringLiteral("T"));
    AddTo(&root, 3, QStringLiteral("COM"));

    root.FillOutline(0, outline);
    EXPECT_THAT(outline.nodes, ElementsAre(std::pair(0, QStringLiteral(" 0 PC ")), std::pair(1, QStringLiteral(" 1 COM ")),
                                           std::pair(2, QStringLiteral(" 2 T ")), std::pair(1, QStringLiteral(" 3 COM "))));
}

TEST(SaveTree, WritesIndentedBlocksWithCrLf)
{
    tElement root(nullptr, 0, {}, QStringLiteral("PC"));
    tElement* line = AddTo(&root, 1, QStringLiteral("COM"), QStringLiteral("l'ufficio"));
    line->fEnabled = false;

    QString text;
    QTextStream out(&text);
    // Each level indents two more spaces. A node writes its number and kind, DESCR in quotes and
    // ENABLED, then its children, then END at its own indent. Every line ends in CR LF.
    root.SaveTree(out, 0);
    out.flush();
    // A quote in a description is doubled so the file reads back the same text.
    EXPECT_EQ(text, QStringLiteral("0 PC\r\n"
                                   "  DESCR ''\r\n"
                                   "  ENABLED TRUE\r\n"
                                   "  1 COM\r\n"
                                   "    DESCR 'l''ufficio'\r\n"
                                   "    ENABLED FALSE\r\n"
                                   "  END\r\n"
                                   "END\r\n"));
}
