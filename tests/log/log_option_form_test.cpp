/*
 * Checks the log options dialog on top of LogFixture. The dialog opens with each threshold from
 * Options shown as the checked entry of its radio group. OK stores the chosen entries in Options
 * and writes them to the options profile file, while Cancel leaves both untouched. A further test
 * checks that every caption of the three log windows is found in each delivered catalogue.
 */
#include "log_fixture.h"

#include "app/log_form.h"
#include "config/files.h"
#include "config/labeler.h"
#include "config/profile_file.h"
#include "log/log_option_form.h"
#include "log/view_log_form.h"

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Collects the captions of a group's radio buttons in the order findChildren returns them.
QStringList Entries(const QGroupBox* group)
{
    QStringList texts;
    for (const QRadioButton* radio : group->findChildren<QRadioButton*>())
        texts << radio->text();
    return texts;
}

using LogOptions = LogFixture;

TEST_F(LogOptions, ShowsTheThresholdsAndOkStoresAndSavesTheChosenOnes)
{
    Thresholds(1, 0, 3);
    TLogOptionForm form;
    // ItemIndex reads which of the four radio entries is checked, 0 to 3, the same range the
    // thresholds use.
    EXPECT_EQ(TLogOptionForm::ItemIndex(form.rbLogToCircular), 1);
    EXPECT_EQ(TLogOptionForm::ItemIndex(form.rbLogFile), 0);
    EXPECT_EQ(TLogOptionForm::ItemIndex(form.rbLogVideo), 3);
    EXPECT_THAT(Entries(form.rbLogFile), ElementsAre(QStringLiteral("Nulla"), QStringLiteral("Errori"),
                                                     QStringLiteral("Sintesi"), QStringLiteral("Dettaglio")));

    TLogOptionForm::SetItemIndex(form.rbLogFile, 2);
    TLogOptionForm::SetItemIndex(form.rbLogVideo, 0);
    form.OKBtn->click();

    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(Options().LogToFileLevel, 2);
    EXPECT_EQ(Options().LogToScreenLevel, 0);
    // The circular group was not touched, so its threshold stays at 1.
    EXPECT_EQ(Options().LogToCircularLevel, 1);
    const ProfileFile file(OptionsFileName());
    // The default -1 tells a missing key apart from a stored 0.
    EXPECT_EQ(file.ReadInteger(QStringLiteral("LogOptions"), QStringLiteral("LogToFileLevel"), -1), 2);
    EXPECT_EQ(file.ReadInteger(QStringLiteral("LogOptions"), QStringLiteral("LogToScreenLevel"), -1), 0);
}

TEST_F(LogOptions, CancelChangesNothing)
{
    Thresholds(1, 1, 1);
    TLogOptionForm form;
    TLogOptionForm::SetItemIndex(form.rbLogFile, 3);
    form.CancelBtn->click();

    EXPECT_EQ(Options().LogToFileLevel, 1);
    // Cancel must not even create the options file.
    EXPECT_FALSE(QFile::exists(OptionsFileName()));
}

// Every caption the operator reads in the three windows comes from the
// window's section of either delivered catalogue, none shows a missing key.
TEST_F(LogOptions, EveryTextOfTheLogWindowsIsInBothCatalogues)
{
    for (const QString& catalogue : {QStringLiteral("Quorvin.Msg"), QStringLiteral("Quorvin.en.Msg")}) {
        // Removed first because QFile::copy does not overwrite an existing file; each catalogue is
        // copied under the one name the windows read.
        QFile::remove(folder.file(QStringLiteral("Quorvin.Msg")));
        QFile::copy(QStringLiteral(QUORVIN_PROGRAM_DIR) + u'/' + catalogue, folder.file(QStringLiteral("Quorvin.Msg")));
        TLogOptionForm options;
        TLogForm log;
        TViewLogForm viewer;
        for (QWidget* window : std::initializer_list<QWidget*>{&options, &log, &viewer}) {
            QStringList missing;
            // A caption beginning "** " is how a missing catalogue key shows, as in "** HelpBtn
            // **".
            if (window->windowTitle().startsWith(QStringLiteral("** ")))
                missing << window->windowTitle();
            for (const QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
                if (b->text().startsWith(QStringLiteral("** ")))
                    missing << b->text();
            }
            for (const QAction* a : window->findChildren<QAction*>()) {
                if (a->text().startsWith(QStringLiteral("** ")))
                    missing << a->text();
            }
            for (const QGroupBox* g : window->findChildren<QGroupBox*>())
                missing << (g->title().startsWith(QStringLiteral("** ")) ? g->title() : QString());
            // Group titles were pushed as empty strings when present, so those placeholders are
            // dropped before the check.
            missing.removeAll(QString());
            EXPECT_THAT(missing, IsEmpty()) << catalogue.toStdString() << " " << window->objectName().toStdString();
        }
    }
}

} // namespace
