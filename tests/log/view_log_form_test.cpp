/*
 * Fills the circular log file with a full ring of known slot texts, reopens the log and drives the
 * viewer's controls. The tests cover the first page, wrap-around paging, validation of the Go
 * field, the word search, following new writes, and a file that disappears. The search words sit
 * in a few chosen slots, so each search has one known answer.
 */
#include "log_fixture.h"

#include "config/messages.h"
#include "log/view_log_form.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QToolButton>

using ::testing::ElementsAre;

namespace {

// One record: the text padded with dots to kTextSize, then CR LF.
QByteArray Padded(const QByteArray& text)
{
    return text + QByteArray(circular::kTextSize - text.size(), '.') + "\r\n";
}

// A full ring written by the program: header "First,Next", slot k "slot k"
// plus the words a search looks for.
class Viewer : public LogFixture {
protected:
    void SetUp() override
    {
        LogFixture::SetUp();
        // The viewer opens at slot 2 and shows 1 as the write position.
        QByteArray file = Padded("2,1");
        for (int k = 1; k <= circular::kCapacity; ++k) {
            QByteArray text = "slot " + QByteArray::number(k);
            if (k == 100 || k == 4000)
                text += " alfa";
            if (k == 200)
                text += " beta";
            if (k == 300)
                text += " Beta e ALFA";
            file += Padded(text);
        }
        folder.write(QStringLiteral("Quorvin.Log"), file);
        // Opened again so the log reads the ring written here, not the file created by
        // LogFixture::SetUp.
        ASSERT_TRUE(OpenCircularLog());
        viewer = std::make_unique<TViewLogForm>();
    }

    void GoTo(const QString& slot)
    {
        viewer->eFirst->setText(slot);
        viewer->sbGo->click();
    }

    QString FirstLine() const { return viewer->Memo1->toPlainText().section(u'\n', 0, 0); }

    std::unique_ptr<TViewLogForm> viewer;
};

TEST_F(Viewer, OpensAtTheOldestSlotWithAFullPage)
{
    EXPECT_EQ(viewer->geometry(), QRect(22, 80, 595, 370));
    EXPECT_EQ(viewer->FirstSlot(), 2);
    EXPECT_EQ(viewer->eFirst->text(), QStringLiteral("2"));
    EXPECT_EQ(viewer->eLast->text(), QStringLiteral("1"));
    const QStringList lines = viewer->Memo1->toPlainText().split(u'\n');
    EXPECT_EQ(lines.size(), viewer->LinesPerPage());
    EXPECT_GT(viewer->LinesPerPage(), 5);
    EXPECT_TRUE(lines.first().startsWith(QStringLiteral("slot 2.")));
}

TEST_F(Viewer, PagingWrapsAroundTheFirstAndTheLastSlot)
{
    const int page = viewer->LinesPerPage();
    GoTo(QStringLiteral("1"));
    viewer->btPrev->click();
    // Going back from slot 1 wraps to 5000, which becomes the first line with slot 1 under it.
    EXPECT_EQ(viewer->FirstSlot(), 5000);
    EXPECT_TRUE(FirstLine().startsWith(QStringLiteral("slot 5000.")));
    EXPECT_TRUE(viewer->Memo1->toPlainText().section(u'\n', 1, 1).startsWith(QStringLiteral("slot 1.")));

    viewer->btNext->click();
    EXPECT_EQ(viewer->FirstSlot(), 1);
    viewer->btPagPrev->click();
    EXPECT_EQ(viewer->FirstSlot(), 5001 - page);
    viewer->btPagNext->click();
    EXPECT_EQ(viewer->FirstSlot(), 1);

    viewer->btLast->click();
    // Last shows the page ending just before the write position. With that position at 1 the page
    // ends at slot 5000, so it starts at 5001 minus a page.
    EXPECT_EQ(viewer->FirstSlot(), 5001 - page);
    viewer->btFirst->click();
    EXPECT_EQ(viewer->FirstSlot(), 2);
}

TEST_F(Viewer, GoRefusesWhatIsNoSlotNumber)
{
    GoTo(QStringLiteral("4321"));
    ASSERT_EQ(viewer->FirstSlot(), 4321);
    // Zero, 5001, text and an empty field each give one InvNumber message and leave the page at
    // 4321.
    for (const char* wrong : {"0", "5001", "abc", ""}) {
        op->messages.clear();
        GoTo(QString::fromLatin1(wrong));
        EXPECT_THAT(op->messages, ElementsAre(Msg("InvNumber"))) << wrong;
        EXPECT_EQ(viewer->FirstSlot(), 4321) << wrong;
    }
}

TEST_F(Viewer, SearchFindsTheNextSlotHoldingEveryWordInAnyOrderAndCase)
{
    GoTo(QStringLiteral("50"));
    // Extra spaces and case are ignored. From 50 the first slot holding both words is 300, since
    // 100 has only alfa and 200 only beta.
    viewer->eRicerca->setText(QStringLiteral("  alfa   BETA "));
    viewer->btRicerca->click();
    EXPECT_EQ(viewer->FirstSlot(), 300);
    EXPECT_TRUE(viewer->btRicerca->isEnabled());

    viewer->eRicerca->setText(QStringLiteral("alfa"));
    viewer->btRicerca->click();
    EXPECT_EQ(viewer->FirstSlot(), 4000);
    // The search starts after the current slot and wraps: from 4000 the next alfa is at 100.
    viewer->btRicerca->click();
    EXPECT_EQ(viewer->FirstSlot(), 100);

    viewer->eRicerca->setText(QStringLiteral("gamma"));
    viewer->btRicerca->click();
    EXPECT_EQ(viewer->FirstSlot(), 100);

    viewer->eRicerca->clear();
    // An empty search moves just one slot, from 100 to 101.
    viewer->btRicerca->click();
    EXPECT_EQ(viewer->FirstSlot(), 101);
}

TEST_F(Viewer, TheWritePositionFollowsEveryWrite)
{
    CircularWrite(5, QStringLiteral("nuovo"));
    QCoreApplication::processEvents();
    // Writing slot 1 moves the write position to 2, which the viewer shows once events are
    // processed.
    EXPECT_EQ(viewer->eLast->text(), QStringLiteral("2"));

    viewer->btLast->click();
    EXPECT_TRUE(viewer->Memo1->toPlainText().split(u'\n').last().contains(QStringLiteral(" nuovo ")));
}

TEST_F(Viewer, AnUnusableFileShowsEmptyPages)
{
    ASSERT_TRUE(QFile::remove(folder.file(QStringLiteral("Quorvin.Log"))));
    viewer->btNext->click();
    EXPECT_TRUE(viewer->Memo1->toPlainText().isEmpty());
    viewer->btNext->click();
    QCoreApplication::processEvents();
    // Two Next clicks on the missing file yield a single message joining ErLog2 and ErLog3 with CR
    // LF.
    EXPECT_THAT(op->messages, ElementsAre(Msg("ErLog2") + QStringLiteral("\r\n") + Msg("ErLog3")));
}

} // namespace
