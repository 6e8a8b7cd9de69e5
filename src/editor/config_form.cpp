/*
 * Implements the program configuration dialog over the shared options: three tab pages are built,
 * filled from Options() by FormShow, and each is checked and stored by its own Store method when
 * the user leaves it or presses OK. Field checks throw tMsgError, so a store either completes and
 * the options file is written, or leaves the options as they were. PageChanged keeps in fPage the
 * page last accepted and moves the tab back when leaving fails. Tables of pointers to tOptions
 * members tie each edit field to its option.
 */
#include "editor/config_form.h"

#include "config/formatting.h"
#include "config/line_edit_field_form.h"
#include "config/messages.h"
#include "config/options.h"
#include "editor/editor_fields_form.h"
#include "log/translate_form.h"
#include "platform/library.h"
#include "platform/operator_service.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>

using namespace editor_fields;

namespace {

// Highest record position accepted; a field's position plus its length may reach at most one past
// it.
constexpr int kMaxPosition = 255;
// Stored in Rs485 when the RS485 box is checked, 0 otherwise.
constexpr int kRs485Pause = 50;

// The record layout's keys in the order of the page's checks.
constexpr int tOptions::*kPositions[TConfigForm::kFieldCount] = {
    &tOptions::TermPos, &tOptions::BadgePos, &tOptions::YearPos,    &tOptions::MonthPos,
    &tOptions::DayPos,  &tOptions::HourPos,  &tOptions::MinutesPos, &tOptions::CausPos};
// Indexed like kPositions, kFieldNames, ePos and eLen; the four tables must keep the same order.
constexpr int tOptions::*kLengths[TConfigForm::kFieldCount] = {
    &tOptions::TermLen, &tOptions::BadgeLen, &tOptions::YearLen,    &tOptions::MonthLen,
    &tOptions::DayLen,  &tOptions::HourLen,  &tOptions::MinutesLen, &tOptions::CausLen};
const char* const kFieldNames[TConfigForm::kFieldCount] = {"Term", "Badge", "Year", "Month",
                                                          "Day",  "Hour",  "Minutes", "Caus"};

// kActions, kActionNames, kActionLabels and kDefaultActions run parallel to eActions: index i is
// the same entry in each, from start to discard.
QString tOptions::*const kActions[8] = {&tOptions::StartAction,  &tOptions::StopAction,   &tOptions::LogAction,
                                        &tOptions::SaveAction,   &tOptions::ConfigAction, &tOptions::ReloadAction,
                                        &tOptions::SetupAction,  &tOptions::DiscardAction};
const char* const kActionNames[8] = {"eStart", "eStop", "eLog", "eSave", "eConfig", "eReload", "eSetup", "eDiscard"};
const char* const kActionLabels[8] = {"lStart", "lStop",   "lLog",   "lSave",
                                      "lConfig", "lReload", "lSetup", "lDiscard"};
const char* const kDefaultActions[8] = {"Start", "Stop", "Log", "Save", "Config", "Reload", "Setup", "Discard"};

// The names the library is known by on every system the options file came from.
bool HasLibraryExtension(const QString& name)
{
    // Upper-cased first, so "x.Dll" or "x.so" pass too; a name without a dot has an empty suffix
    // and fails.
    const QString suffix = QFileInfo(name).suffix().toUpper();
    return suffix == QLatin1String("DLL") || suffix == QLatin1String("SO");
}

bool StartsWithLetter(const QString& text)
{
    // Callers rule out an empty text first; only ASCII letters count, so a leading digit or
    // accented letter fails.
    const QChar first = text.front();
    return (first >= u'A' && first <= u'Z') || (first >= u'a' && first <= u'z');
}

int32_t Within(QLineEdit* field, int min, int max)
{
    LineEditField input(*field);
    return CheckFieldInt(input, min, max);
}

QByteArray ActionSymbol(const QString& action)
{
    // Characters outside Latin-1 become '?' in the symbol name that is looked up.
    return action.toLatin1();
}

} // namespace

TConfigForm::TConfigForm(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("ConfigForm"));
    auto* layout = new QVBoxLayout(this);
    PageControl1 = Named(new QTabWidget(this), "PageControl1");
    // Tab titles are left empty here; pages are added in the order of the Page enum, which
    // StorePage's switch relies on.
    PageControl1->addTab(buildRecordPage(), QString());
    PageControl1->addTab(buildLibraryPage(), QString());
    PageControl1->addTab(buildGeneralPage(), QString());
    layout->addWidget(PageControl1);
    layout->addLayout(OkCancelRow(this, btOk, btCancel));
    connect(PageControl1, &QTabWidget::currentChanged, this, &TConfigForm::PageChanged);
    connect(btOk, &QPushButton::clicked, this, &TConfigForm::btOkClick);
    AttachLabeler(this);
    // Filled after the signals are connected, so the recovery fields already follow cbAutoRecover.
    FormShow();
}

TConfigForm::~TConfigForm() = default;

QWidget* TConfigForm::buildRecordPage()
{
    auto* page = Named(new QWidget, "TabSheet1");
    auto* grid = new QGridLayout(page);
    eTimbLen = EditRow(grid, page, "eTimbLen", "lTimbLen", kTextLength);
    for (int i = 0; i < kFieldCount; ++i) {
        const QByteArray name = kFieldNames[i];
        // Object names are built from the field name: Badge gives eBadgePos, lBadgePos, eBadgeLen
        // and lBadgeLen.
        ePos[i] = EditRow(grid, page, ("e" + name + "Pos").constData(), ("l" + name + "Pos").constData(), kTextLength);
        eLen[i] = EditRow(grid, page, ("e" + name + "Len").constData(), ("l" + name + "Len").constData(), kTextLength);
    }
    return page;
}

QWidget* TConfigForm::buildLibraryPage()
{
    auto* page = Named(new QWidget, "TabSheet2");
    auto* grid = new QGridLayout(page);
    eDllName = EditRow(grid, page, "eDllName", "lDllName", kTextLength);
    for (size_t i = 0; i < eActions.size(); ++i) {
        eActions[i] = EditRow(grid, page, kActionNames[i], kActionLabels[i], kTextLength);
    }
    btDefaults = Named(new QPushButton(page), "btDefaults");
    grid->addWidget(btDefaults, grid->rowCount(), 1);
    connect(btDefaults, &QPushButton::clicked, this, &TConfigForm::btDefaultsClick);
    return page;
}

QWidget* TConfigForm::buildGeneralPage()
{
    auto* page = Named(new QWidget, "TabSheet3");
    auto* grid = new QGridLayout(page);
    eStatusInterval = EditRow(grid, page, "eStatusInterval", "lStatusInterval", kTextLength);
    eRemotePollNumber = EditRow(grid, page, "eRemotePollNumber", "lRemotePollNumber", kTextLength);
    eLocalPollNumber = EditRow(grid, page, "eLocalPollNumber", "lLocalPollNumber", kTextLength);
    cbAutoStart = Named(new QCheckBox(page), "cbAutoStart");
    grid->addWidget(cbAutoStart, grid->rowCount(), 1);
    cbUseDiagnostics = Named(new QCheckBox(page), "cbUseDiagnostics");
    grid->addWidget(cbUseDiagnostics, grid->rowCount(), 1);
    eDiagPosition = EditRow(grid, page, "eDiagPosition", "lDiagPosition", kTextLength);
    cbAutoRecover = Named(new QCheckBox(page), "cbAutoRecover");
    grid->addWidget(cbAutoRecover, grid->rowCount(), 1);
    eRecoverTime = Named(new QLineEdit(page), "eRecoverTime");
    // Two digits, a colon and two digits, with '_' for unfilled places; FormShow puts in the first
    // five characters of the formatted time to fit it.
    eRecoverTime->setInputMask(QStringLiteral("99:99;_"));
    AddRow(grid, page, "lRecoverTime", eRecoverTime);
    cbEnableRecoverDays = Named(new QCheckBox(page), "cbEnableRecoverDays");
    grid->addWidget(cbEnableRecoverDays, grid->rowCount(), 1);
    eRecoverDays = EditRow(grid, page, "eRecoverDays", "lRecoverDays", kTextLength);
    cbRs485 = Named(new QCheckBox(page), "cbRs485");
    grid->addWidget(cbRs485, grid->rowCount(), 1);
    // Only the recovery days depend on this box; the recovery time stays enabled.
    connect(cbAutoRecover, &QCheckBox::toggled, this, &TConfigForm::UpdateRecovery);
    return page;
}

void TConfigForm::FormShow()
{
    const tOptions& o = Options();
    eTimbLen->setText(QString::number(o.TimbLen));
    for (int i = 0; i < kFieldCount; ++i) {
        ePos[i]->setText(QString::number(o.*kPositions[i]));
        eLen[i]->setText(QString::number(o.*kLengths[i]));
    }
    eDllName->setText(o.DllName);
    for (size_t i = 0; i < eActions.size(); ++i)
        eActions[i]->setText(o.*kActions[i]);
    eStatusInterval->setText(QString::number(o.StatusInterval));
    eRemotePollNumber->setText(QString::number(o.RemotePollNumber));
    eLocalPollNumber->setText(QString::number(o.LocalPollNumber));
    cbAutoStart->setChecked(o.AutoStart);
    cbUseDiagnostics->setChecked(o.UseDiagnostics);
    eDiagPosition->setText(QString::number(o.DiagPosition));
    cbAutoRecover->setChecked(o.AutoRecover);
    eRecoverTime->setText(FormatTime(o.RecoverTime).left(5));
    cbEnableRecoverDays->setChecked(o.EnableRecoverDays);
    eRecoverDays->setText(QString::number(o.RecoverDays));
    cbRs485->setChecked(o.Rs485 != 0);
    // Called directly because setChecked emits toggled only when the state changes.
    UpdateRecovery();
}

void TConfigForm::UpdateRecovery()
{
    cbEnableRecoverDays->setEnabled(cbAutoRecover->isChecked());
    eRecoverDays->setEnabled(cbAutoRecover->isChecked());
}

void TConfigForm::PageChanged(int index)
{
    // fPage is the page whose fields were last accepted; it moves only once StorePage has
    // succeeded.
    if (index == fPage)
        return;
    const int left = fPage;
    try {
        StorePage(left);
        fPage = index;
    } catch (const tMsgError& error) {
        {
            // Blocked so that moving back to the page left does not call PageChanged again.
            const QSignalBlocker blocker(PageControl1);
            PageControl1->setCurrentIndex(left);
        }
        // Once more with the page shown, so that the field at fault takes the focus.
        try {
            // Its error is dropped; the message of the first attempt is shown once below.
            StorePage(left);
        } catch (const tMsgError&) {
        }
        Operator().ShowMessage(error.Text());
    }
}

void TConfigForm::StorePage(int page)
{
    switch (page) {
    case pgRecord:
        StoreRecord();
        break;
    case pgLibrary:
        StoreLibrary();
        break;
    default:
        StoreGeneral();
        break;
    }
    // Reached only when the page's checks passed, so the options file is written with accepted
    // values only.
    WriteOptions();
}

void TConfigForm::StoreRecord()
{
    // Works on a copy assigned at the end, so a failing field leaves every option of the page
    // unchanged.
    tOptions read = Options();
    read.TimbLen = Within(eTimbLen, 1, kMaxPosition);
    for (int i = 0; i < kFieldCount; ++i) {
        const int position = Within(ePos[i], 1, kMaxPosition);
        read.*kPositions[i] = position;
        // The length is bounded so the field ends by position 255: position 250 allows a length of
        // 1 to 6.
        read.*kLengths[i] = Within(eLen[i], 1, kMaxPosition + 1 - position);
    }
    Options() = read;
}

void TConfigForm::StoreLibrary()
{
    const QString name = eDllName->text().trimmed();
    if (name.isEmpty())
        FailAt(eDllName, Msg("FldObb"));
    if (!HasLibraryExtension(name))
        FailAt(eDllName, Msg("Enddll"));
    // A handle of its own: the library the program runs with stays as it is
    // until the next start.
    const platform::tLibrary::Result loaded = platform::tLibrary::Load(name);
    if (!loaded.library)
        FailAt(eDllName, Msg("DllNotFnd"));
    std::array<QString, 8> actions;
    for (size_t i = 0; i < eActions.size(); ++i) {
        actions[i] = eActions[i]->text().trimmed();
        if (actions[i].isEmpty())
            continue;
        if (!StartsWithLetter(actions[i]))
            FailAt(eActions[i], Msg("AlfaReq"));
        // Each non-empty entry must be exported by the library just loaded; empty entries are
        // stored as empty.
        if (!loaded.library->Symbol(ActionSymbol(actions[i]).constData()))
            FailAt(eActions[i], Msg("FuncReq"));
    }
    tOptions& o = Options();
    o.DllName = name;
    for (size_t i = 0; i < eActions.size(); ++i)
        o.*kActions[i] = actions[i];
}

void TConfigForm::StoreGeneral()
{
    tOptions read = Options();
    read.StatusInterval = Within(eStatusInterval, 0, 32000);
    read.RemotePollNumber = Within(eRemotePollNumber, 1, 10);
    read.LocalPollNumber = Within(eLocalPollNumber, 1, 10);
    read.AutoStart = cbAutoStart->isChecked();
    read.UseDiagnostics = cbUseDiagnostics->isChecked();
    // The limit uses TimbLen as already stored by the record page, not that page's field: with
    // TimbLen 40 the position may be 1 to 39.
    read.DiagPosition = Within(eDiagPosition, 1, read.TimbLen - 1);
    read.AutoRecover = cbAutoRecover->isChecked();
    LineEditField recoverTime(*eRecoverTime);
    read.RecoverTime = CheckFieldTimeValue(recoverTime);
    read.EnableRecoverDays = cbEnableRecoverDays->isChecked();
    // With the days disabled the stored RecoverDays is kept and its field is not checked.
    if (read.EnableRecoverDays)
        read.RecoverDays = Within(eRecoverDays, 0, 365);
    read.Rs485 = cbRs485->isChecked() ? kRs485Pause : 0;
    Options() = read;
}

void TConfigForm::btDefaultsClick()
{
    // Only fills the fields; nothing is stored until the page is left or OK is pressed.
    eDllName->setText(QStringLiteral("Quor000.dll"));
    for (size_t i = 0; i < eActions.size(); ++i)
        eActions[i]->setText(QString::fromLatin1(kDefaultActions[i]));
}

void TConfigForm::btOkClick()
{
    // Only the shown page is stored here; the other pages were stored when they were left.
    if (!Checked([this] { StorePage(PageControl1->currentIndex()); }))
        return;
    ShowMsg("TermPgm");
    accept();
}

void OpenConfigWindow(QWidget* parent)
{
    TConfigForm form(parent);
    // Modal; pages left before OK or Cancel have already been stored and written by the time exec
    // returns.
    form.exec();
}
