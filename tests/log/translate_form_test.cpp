/*
 * Builds a probe dialog with named and unnamed widgets, a radio group, a combo box, tab pages, a
 * menu action and a child dialog. It writes a small catalogue into a temporary program folder and
 * checks Translate and AttachLabeler against it. Texts come from the section named after the
 * window class without its leading T. Captions and hints are looked up by object name, and list
 * lines and unnamed tab pages by their own text. Missing captions show as "** key **", missing
 * hints are emptied, and unnamed widgets and child windows keep their designer texts.
 */
#include "config/labeler.h"
#include "log/translate_form.h"

#include "support/temp_program_folder.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <gmock/gmock.h>

using ::testing::ElementsAre;

namespace {

// Four level lines used both as radio captions and as combo items; the catalogue has an entry
// keyed by each.
const QStringList kLevels = {QStringLiteral("Nulla"), QStringLiteral("Errori"), QStringLiteral("Sintesi"),
                             QStringLiteral("Dettaglio")};

QStringList ItemTexts(const QComboBox* combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    return texts;
}

QStringList RadioTexts(const QGroupBox* group)
{
    QStringList texts;
    for (const QRadioButton* radio : group->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly))
        texts << radio->text();
    return texts;
}

// The Messages entry for OKBtn must not reach the window. The lower-case "okbtn" key with a padded
// value is expected to match regardless of case and come out trimmed as "&Conferma".
const QByteArray kCatalogue =
    "[Messages]\r\n"
    "OKBtn=Testo generale, non della finestra\r\n"
    "[ProbeOptionForm]\r\n"
    "ProbeOptionForm=Opzioni del log\r\n"
    "okbtn=  &Conferma  \r\n"
    "OKBtn.Hint=Salva le soglie scelte\r\n"
    "rbLogFile=Log dell'applicazione\r\n"
    "cbLevel=Livello\r\n"
    "Nulla=Nessun evento\r\n"
    "Errori=Solo errori\r\n"
    "Sintesi=Eventi principali\r\n"
    "Dettaglio=Tutti gli eventi\r\n"
    "lNote=Nota\r\n"
    "tsGeneral=Generale\r\n"
    "Avanzate=Opzioni avanzate\r\n"
    "mSave=&Salva\r\n"
    "mSave.Hint=Salva ora\r\n"
    "[ProbeChildForm]\r\n"
    "ProbeChildForm=Finestra figlia\r\n";

// A window shaped like the log options window: an OK button, a radio group
// and a combo box with the four level lines, components without entries and
// without names, tab pages and a menu entry.
class TProbeOptionForm : public QDialog {
    Q_OBJECT
public:
    // With attach set, the constructor attaches a labeler as its last step, once every widget it
    // must translate exists.
    explicit TProbeOptionForm(bool attach = false)
    {
        // Designer texts that Translate must replace (the title) or clear (the window tooltip).
        setWindowTitle(QStringLiteral("designer caption"));
        setToolTip(QStringLiteral("designer hint"));
        auto* layout = new QVBoxLayout(this);

        okBtn = new QPushButton(QStringLiteral("OK"), this);
        okBtn->setObjectName(QStringLiteral("OKBtn"));
        helpBtn = new QPushButton(QStringLiteral("Help"), this);
        helpBtn->setObjectName(QStringLiteral("HelpBtn"));
        helpBtn->setToolTip(QStringLiteral("designer hint"));
        // Has no object name, so its text must survive translation.
        unnamed = new QLabel(QStringLiteral("left alone"), this);

        rbLogFile = new QGroupBox(this);
        rbLogFile->setObjectName(QStringLiteral("rbLogFile"));
        auto* groupLayout = new QVBoxLayout(rbLogFile);
        for (const QString& line : kLevels)
            groupLayout->addWidget(new QRadioButton(line, rbLogFile));

        cbLevel = new QComboBox(this);
        cbLevel->setObjectName(QStringLiteral("cbLevel"));
        cbLevel->addItems(kLevels);
        // A fifth line with no catalogue entry, which must come out as "** Sconosciuto **".
        cbLevel->addItem(QStringLiteral("Sconosciuto"));

        lNote = new QLabel(this);
        lNote->setObjectName(QStringLiteral("lNote"));
        // No catalogue entry exists for this field, so its designer tooltip must be cleared rather
        // than kept.
        eValue = new QLineEdit(this);
        eValue->setObjectName(QStringLiteral("eValue"));
        eValue->setToolTip(QStringLiteral("designer hint"));

        pages = new QTabWidget(this);
        pages->setObjectName(QStringLiteral("pcPages"));
        auto* general = new QWidget;
        general->setObjectName(QStringLiteral("tsGeneral"));
        pages->addTab(general, QStringLiteral("designer tab"));
        // This page has no object name; its tab text "Avanzate" is itself the catalogue key.
        pages->addTab(new QWidget, QStringLiteral("Avanzate"));

        menu = new QMenu(this);
        mSave = menu->addAction(QStringLiteral("Save"));
        mSave->setObjectName(QStringLiteral("mSave"));

        // The child dialog carries its own OKBtn, which the parent window's translation must not
        // reach.
        child = new QDialog(this);
        child->setWindowTitle(QStringLiteral("child caption"));
        auto* childButton = new QPushButton(QStringLiteral("child OK"), child);
        childButton->setObjectName(QStringLiteral("OKBtn"));

        for (QWidget* w : {static_cast<QWidget*>(okBtn), static_cast<QWidget*>(helpBtn), static_cast<QWidget*>(unnamed),
                           static_cast<QWidget*>(rbLogFile), static_cast<QWidget*>(cbLevel), static_cast<QWidget*>(lNote),
                           static_cast<QWidget*>(eValue), static_cast<QWidget*>(pages)})
            layout->addWidget(w);

        if (attach)
            labeler = AttachLabeler(this);
    }

    QPushButton* okBtn;
    QPushButton* helpBtn;
    QLabel* unnamed;
    QGroupBox* rbLogFile;
    QComboBox* cbLevel;
    QLabel* lNote;
    QLineEdit* eValue;
    QTabWidget* pages;
    QMenu* menu;
    QAction* mSave;
    QDialog* child;
    Tlabeler* labeler = nullptr;
};

// Has no members; only its class name matters, selecting the [ProbeChildForm] section.
class TProbeChildForm : public QDialog {
    Q_OBJECT
};

class TranslateFormTest : public ::testing::Test {
protected:
    // Runs after the members are built, so window exists without a labeler and stays untranslated
    // until a test calls Translate.
    void SetUp() override
    {
        folder.write(QStringLiteral("Quorvin.Msg"), kCatalogue);
        labeler.SetFileName(QStringLiteral("Quorvin.Msg"));
    }

    TempProgramFolder folder;
    Tlabeler labeler;
    TProbeOptionForm window;
};

TEST_F(TranslateFormTest, TextsComeFromTheWindowSection)
{
    Translate(&window, labeler);

    EXPECT_EQ(window.windowTitle(), QStringLiteral("Opzioni del log"));
    EXPECT_EQ(window.okBtn->text(), QStringLiteral("&Conferma"));
    EXPECT_EQ(window.okBtn->toolTip(), QStringLiteral("Salva le soglie scelte"));
    EXPECT_EQ(window.rbLogFile->title(), QStringLiteral("Log dell'applicazione"));
    EXPECT_EQ(window.lNote->text(), QStringLiteral("Nota"));
    EXPECT_EQ(window.pages->tabText(0), QStringLiteral("Generale"));
    EXPECT_EQ(window.pages->tabText(1), QStringLiteral("Opzioni avanzate"));
    EXPECT_EQ(window.mSave->text(), QStringLiteral("&Salva"));
    EXPECT_EQ(window.mSave->toolTip(), QStringLiteral("Salva ora"));
}

TEST_F(TranslateFormTest, ListLinesAreKeysOfTheSection)
{
    Translate(&window, labeler);

    const auto levels = ElementsAre(QStringLiteral("Nessun evento"), QStringLiteral("Solo errori"),
                                    QStringLiteral("Eventi principali"), QStringLiteral("Tutti gli eventi"));
    EXPECT_THAT(RadioTexts(window.rbLogFile), levels);
    // The combo's first four items get the same translations as the radio lines.
    EXPECT_EQ(ItemTexts(window.cbLevel).mid(0, 4), RadioTexts(window.rbLogFile));
    EXPECT_EQ(window.cbLevel->itemText(4), QStringLiteral("** Sconosciuto **"));
}

TEST_F(TranslateFormTest, MissingEntriesShowTheKeyButMissingHintsAreEmpty)
{
    Translate(&window, labeler);

    EXPECT_EQ(window.helpBtn->text(), QStringLiteral("** HelpBtn **"));
    // A missing caption shows its key between asterisks, while a missing hint becomes empty
    // instead of keeping the designer text.
    EXPECT_EQ(window.helpBtn->toolTip(), QString());
    EXPECT_EQ(window.eValue->toolTip(), QString());
    EXPECT_EQ(window.rbLogFile->toolTip(), QString());
    EXPECT_EQ(window.toolTip(), QString());
}

TEST_F(TranslateFormTest, UnnamedComponentsAndChildWindowsAreLeftAlone)
{
    Translate(&window, labeler);

    EXPECT_EQ(window.unnamed->text(), QStringLiteral("left alone"));
    EXPECT_EQ(window.child->windowTitle(), QStringLiteral("child caption"));
    EXPECT_EQ(window.child->findChild<QPushButton*>()->text(), QStringLiteral("child OK"));
}

TEST_F(TranslateFormTest, TheLabelerKeepsItsOwnSection)
{
    labeler.SetSection(QStringLiteral("Messages"));
    // Translate reads the window's section but must hand the labeler back with Messages still
    // selected.
    Translate(&window, labeler);

    EXPECT_EQ(labeler.Section(), QStringLiteral("Messages"));
    EXPECT_EQ(labeler.LMsg(QStringLiteral("OKBtn")), QStringLiteral("Testo generale, non della finestra"));
}

TEST_F(TranslateFormTest, AWindowAttachingItsLabelerIsTranslatedWhenCreated)
{
    TProbeOptionForm created(true);

    EXPECT_EQ(created.windowTitle(), QStringLiteral("Opzioni del log"));
    EXPECT_EQ(created.okBtn->text(), QStringLiteral("&Conferma"));
    ASSERT_NE(created.labeler, nullptr);
    // A labeler attached without a name is named "labeler1".
    EXPECT_EQ(created.labeler->objectName(), QStringLiteral("labeler1"));
    EXPECT_EQ(created.labeler->LMsg(QStringLiteral("cbLevel")), QStringLiteral("Livello"));

    TProbeChildForm other;
    // Attaching to another window uses that window's own section, here giving it a title it never
    // had.
    AttachLabeler(&other, QStringLiteral("lab1"));
    EXPECT_EQ(other.windowTitle(), QStringLiteral("Finestra figlia"));
}

} // namespace

#include "translate_form_test.moc"
