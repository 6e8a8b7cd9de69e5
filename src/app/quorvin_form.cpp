/*
 * Builds the main window and wires it to the controller. Toolbar and menu actions forward commands
 * to tController, and the controller's stateChanged signal drives showState, which swaps the
 * start, stop and wait buttons and enables menu entries. The log window is shown from here, but
 * the log buttons flip back only when that window reports it was hidden. Closing passes through
 * the controller's CloseQuery and Close and then quits the whole application. Actions in
 * fUnavailable are never enabled, whatever the state.
 */
#include "app/quorvin_form.h"

#include "app/log_form.h"
#include "app/sibling_programs.h"
#include "config/files.h"
#include "config/messages.h"
#include "config/options.h"
#include "delivery/interface_library.h"
#include "delivery/recup_form.h"
#include "drivers/configuration_library.h"
#include "drivers/driver_manager.h"
#include "editor/config_form.h"
#include "editor/edit_form.h"
#include "log/log_option_form.h"
#include "log/translate_form.h"
#include "log/view_log_form.h"
#include "model/net.h"
#include "platform/operator_service.h"
#include "platform/status_display.h"
#include "time/get_legal_form.h"
#include "time/get_time_form.h"
#include "time/syncro_form.h"
#include "users/dir_form.h"
#include "users/rights.h"
#include "xml/xml_config_form.h"
#include "xml/xml_send_form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QMenuBar>
#include <QMessageBox>
#include <QStyle>
#include <QToolBar>
#include <QUrl>

TQuorvinForm::TQuorvinForm(tController& controller, QWidget* parent)
    : QMainWindow(parent), fController(controller)
{
    setObjectName(QStringLiteral("QuorvinForm"));
    buildControls();
    // The signals are connected before FormCreate, so anything the controller emits during Create
    // already reaches the window.
    connect(&fController, &tController::stateChanged, this, &TQuorvinForm::showState);
    connect(&fController, &tController::showMainWindowRequested, this, [this] {
        showNormal();
        raise();
        activateWindow();
    });
    connect(&Operator(), &OperatorService::recoverButtonChanged, this, [this](bool visible) {
        btRecover->setVisible(visible);
    });
    connect(&fController, &tController::showLogWindowRequested, this, &TQuorvinForm::ShowLogWindow);
    connect(&fController, &tController::beepRequested, this, [] { QApplication::beep(); });
    // The force flag is not used here: close() passes through closeEvent and the controller's
    // CloseQuery.
    connect(&fController, &tController::closeRequested, this, [this](bool) { close(); });
    FormCreate();
}

TQuorvinForm::~TQuorvinForm() = default;

// An action given no handler is put in fUnavailable. It is disabled once all controls exist, and
// setAvailable keeps it disabled.
QAction* TQuorvinForm::addCommand(const char* name, void (TQuorvinForm::*handler)())
{
    auto* action = new QAction(this);
    action->setObjectName(QString::fromLatin1(name));
    action->setText(QString::fromLatin1(name));
    if (handler)
        connect(action, &QAction::triggered, this, handler);
    else
        fUnavailable.insert(action);
    return action;
}

void TQuorvinForm::buildControls()
{
    ToolBar = addToolBar(QString());
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    ToolBar->setMovable(false);
    ToolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);

    // The start, stop and edit commands appear on both the toolbar and the menu with the same
    // handler. The toolbar action is hidden or shown, while the menu entry is enabled or disabled.
    sbStart = addCommand("sbStart", &TQuorvinForm::sbStartClick);
    sbStop = addCommand("sbStop", &TQuorvinForm::sbStopClick);
    sbWait = new QAction(this);   // shows that stopping is under way; no click action
    sbWait->setObjectName(QStringLiteral("sbWait"));
    sbEdit = addCommand("sbEdit", &TQuorvinForm::sbEditClick);
    sbTime = addCommand("sbTime", &TQuorvinForm::sbTimeClick);
    sbLog = addCommand("sbLog", &TQuorvinForm::ShowLogWindow);
    sbNoLog = addCommand("sbNoLog", &TQuorvinForm::HideLogWindow);
    btViewLog = addCommand("btViewLog", &TQuorvinForm::btViewLogClick);
    btShow = addCommand("btShow", &TQuorvinForm::btShowClick);
    btRecover = addCommand("btRecover", &TQuorvinForm::mRecuperoClick);
    btMarlo = addCommand("btMarlo", &TQuorvinForm::btMarloClick);

    sbStart->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    sbStop->setIcon(style()->standardIcon(QStyle::SP_MediaStop));
    sbWait->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    // sbStop and sbWait take sbStart's place, sbNoLog takes sbLog's: only one
    // of each pair is ever visible.
    for (QAction* a : {sbStart, sbStop, sbWait, sbEdit, sbTime, sbLog, sbNoLog, btViewLog, btShow, btRecover, btMarlo})
        ToolBar->addAction(a);

    mStart = addCommand("mStart", &TQuorvinForm::sbStartClick);
    mStop = addCommand("mStop", &TQuorvinForm::sbStopClick);
    mEdit = addCommand("mEdit", &TQuorvinForm::sbEditClick);
    mTime = addCommand("mTime", &TQuorvinForm::sbTimeClick);
    mImpostazioneoralegale = addCommand("mImpostazioneoralegale", &TQuorvinForm::mImpostazioneoralegaleClick);
    mLog = addCommand("mLog", &TQuorvinForm::ShowLogWindow);
    mNoLog = addCommand("mNoLog", &TQuorvinForm::HideLogWindow);
    ShowCircular = addCommand("ShowCircular", &TQuorvinForm::btViewLogClick);
    mshow = addCommand("mshow", &TQuorvinForm::btShowClick);
    mRecupero = addCommand("mRecupero", &TQuorvinForm::mRecuperoClick);
    mtrasm = addCommand("mtrasm", &TQuorvinForm::mtrasmClick);
    mConfigMon = addCommand("mConfigMon", &TQuorvinForm::mConfigMonClick);
    mConfigXml = addCommand("mConfigXml", &TQuorvinForm::mConfigXmlClick);
    mSendConfig = addCommand("mSendConfig", &TQuorvinForm::mSendConfigClick);
    mConfigDll = addCommand("mConfigDll", &TQuorvinForm::mConfigDllClick);
    mGestPass = addCommand("mGestPass", &TQuorvinForm::mGestPassClick);
    mOpLog = addCommand("mOpLog", &TQuorvinForm::mOpLogClick);
    mGestioneSincronizzatore = addCommand("mGestioneSincronizzatore", &TQuorvinForm::mGestioneSincronizzatoreClick);
    mSetupVanta = addCommand("mSetupVanta", &TQuorvinForm::mSetupVantaClick);
    mAiuto = addCommand("mAiuto", &TQuorvinForm::mAiutoClick);
    mAbout = addCommand("mAbout", &TQuorvinForm::mAboutClick);
    mExit = addCommand("mExit", &TQuorvinForm::mExitClick);

    QMenuBar* MainMenu1 = menuBar();
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    // A nullptr in the list becomes a separator.
    auto addMenu = [&](const char* name, std::initializer_list<QAction*> actions) {
        QMenu* menu = MainMenu1->addMenu(QString::fromLatin1(name));
        menu->setObjectName(QString::fromLatin1(name));
        menu->menuAction()->setObjectName(QString::fromLatin1(name));
        for (QAction* a : actions) {
            if (a)
                menu->addAction(a);
            else
                menu->addSeparator();
        }
    };
    addMenu("mAcquisizione", {mStart, mStop, nullptr, mExit});
    addMenu("mVisualizza", {mLog, mNoLog, ShowCircular, mOpLog, nullptr, mshow});
    addMenu("mStrumenti", {mEdit, mTime, mImpostazioneoralegale, nullptr, mRecupero, mtrasm,
                           mGestioneSincronizzatore, mSetupVanta});
    addMenu("mConfigurazione", {mConfigMon, mConfigXml, mSendConfig, mConfigDll, nullptr, mGestPass});
    addMenu("mGuida", {mAiuto, mAbout});

    // Done after every action exists, so none escapes being disabled.
    for (QAction* a : fUnavailable)
        a->setEnabled(false);
    AttachLabeler(this);
}

void TQuorvinForm::FormCreate()
{
    btMarlo->setVisible(MarloAvailable());
    move(22, 0);
    sbStop->setVisible(false);
    sbWait->setVisible(false);
    sbNoLog->setVisible(false);
    mNoLog->setEnabled(false);
    // The menu entry stays: it also recovers from the backup file when no
    // clocking was discarded.
    btRecover->setVisible(false);
    // The setup entry is shown only when the driver manager is loaded; the status display actions
    // only when the status display is.
    mSetupVanta->setVisible(DriverManagerLoaded());

    const bool statusLoaded = status_display::IsLoaded();
    btShow->setVisible(statusLoaded);
    btShow->setEnabled(statusLoaded);
    mshow->setVisible(statusLoaded);
    mshow->setEnabled(statusLoaded);

    // Create reads the options again, so the clock setting is checked only after it.
    fController.Create();
    mGestioneSincronizzatore->setEnabled(Options().Clock);

    setMinimumWidth(MinimumWidth);
    // The width is the saved one but never less than MinimumWidth. The height is fixed to what the
    // toolbar and menu need.
    resize(std::max(Options().WindowWidth, MinimumWidth), sizeHint().height());
    setFixedHeight(sizeHint().height());
    // The first showState is called by hand, since no state change has been signalled yet.
    showState(fController.State());
}

void TQuorvinForm::setAvailable(QAction* action, bool enabled)
{
    // An unavailable action stays disabled even when the state would enable it.
    action->setEnabled(enabled && !fUnavailable.count(action));
}

void TQuorvinForm::showState(AcquisitionState state)
{
    // Idle shows start and enables the start, exit, edit and configuration commands. Running shows
    // stop and enables transmission. Stopping shows only the wait action, with the stop menu entry
    // still enabled.
    const bool idle = state == AcquisitionState::Idle;
    const bool running = state == AcquisitionState::Running;
    sbStart->setVisible(idle);
    sbStop->setVisible(running);
    sbWait->setVisible(state == AcquisitionState::Stopping);
    setAvailable(mStart, idle);
    setAvailable(mStop, !idle);
    for (QAction* a : {mExit, mEdit, sbEdit, mConfigMon, mConfigDll})
        setAvailable(a, idle);
    setAvailable(mtrasm, running);
}

bool TQuorvinForm::IsAcquiring() const
{
    // Reads the stop button, so it is true only while the window shows the Running state.
    return sbStop->isVisible();
}

void TQuorvinForm::sbStartClick()
{
    fController.StartCommand();
}

void TQuorvinForm::sbStopClick()
{
    fController.StopAcquisition();
}

void TQuorvinForm::sbEditClick()
{
    // The editor opens only when RequireRight grants the structure-editing right.
    if (RequireRight(kRightStructureEditing))
        OpenStructureEditor(this);
}

void TQuorvinForm::mConfigMonClick()
{
    if (RequireRight(kRightMonitorConfiguration))
        OpenConfigWindow(this);
}

void TQuorvinForm::sbTimeClick()
{
    SetTimeCommand(this);
}

void TQuorvinForm::mImpostazioneoralegaleClick()
{
    SetLegalCommand(this);
}

void TQuorvinForm::SetLogWindow(TLogForm* logWindow)
{
    // With no log window set, showing and hiding it do nothing.
    fLogWindow = logWindow;
    if (fLogWindow)
        connect(fLogWindow, &TLogForm::hidden, this, &TQuorvinForm::LogWindowHidden);
}

void TQuorvinForm::ShowLogWindow()
{
    if (!fLogWindow)
        return;
    fLogWindow->show();
    fLogWindow->raise();
    // The buttons flip here, but they flip back only in LogWindowHidden, so a minimised log window
    // keeps the hide button.
    sbLog->setVisible(false);
    sbNoLog->setVisible(true);
    mLog->setEnabled(false);
    mNoLog->setEnabled(true);
}

void TQuorvinForm::HideLogWindow()
{
    // The buttons are not changed here; the hidden signal from the log window does that.
    if (fLogWindow)
        fLogWindow->hide();
}

void TQuorvinForm::LogWindowHidden()
{
    sbLog->setVisible(true);
    mLog->setEnabled(true);
    sbNoLog->setVisible(false);
    mNoLog->setEnabled(false);
}

void TQuorvinForm::btViewLogClick()
{
    ShowCircularViewer();
}

void TQuorvinForm::mOpLogClick()
{
    ShowLogOptions(this);
}

void TQuorvinForm::mGestioneSincronizzatoreClick()
{
    ShowSyncSettings(fController.Syncro(), this);
}

void TQuorvinForm::mSetupVantaClick()
{
    if (tNet* root = NetRoot())
        RvShowSetup(root->GetDriverXml(true, true));
}

void TQuorvinForm::mConfigXmlClick()
{
    ShowXmlConfiguration(this);
}

void TQuorvinForm::mSendConfigClick()
{
    ShowXmlSend(this);
}

void TQuorvinForm::mConfigDllClick()
{
    if (RequireRight(16))
        CallConfig();
}

void TQuorvinForm::mGestPassClick()
{
    if (RequireRight(kRightSupervisorOnly))
        EditPasswords(OptionsFileName(), this);
}

void TQuorvinForm::btShowClick()
{
    status_display::ShowIt();
}

void TQuorvinForm::btMarloClick()
{
    LaunchMarlo();
}

void TQuorvinForm::mRecuperoClick()
{
    StartRecovery(this);
}

void TQuorvinForm::mtrasmClick()
{
    if (RequireRight(4))
        SendPrograms();
}

void TQuorvinForm::mAiutoClick()
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(ManualFileName()));
}

void TQuorvinForm::mAboutClick()
{
    QMessageBox::about(this, Msg("AboutCaption"), Msg("AboutText"));
}

void TQuorvinForm::mExitClick()
{
    close();
}

void TQuorvinForm::closeEvent(QCloseEvent* event)
{
    // A refused close keeps the window and leaves the controller as it was.
    if (!fController.CloseQuery()) {
        event->ignore();
        return;
    }
    // Close runs before the log window is hidden and before the application quits.
    fController.Close();
    HideLogWindow();
    event->accept();
    // The program ends with its main window, whatever other window is open.
    QCoreApplication::quit();
}

void TQuorvinForm::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    // The width is kept in the options, and FormCreate applies it at the next start.
    Options().WindowWidth = width();
}
