#pragma once

#include "app/controller.h"

#include <QMainWindow>

#include <set>

class QAction;
class QToolBar;
class TLogForm;

// The small main window: toolbar and menu from which the operator starts and
// stops acquisition and opens every other function.
class TQuorvinForm : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int MinimumWidth = 430;

    explicit TQuorvinForm(tController& controller, QWidget* parent = nullptr);
    ~TQuorvinForm() override;

    // True exactly when sbStop is showing.
    bool IsAcquiring() const;

    // The log window is created after the main window; until then the log
    // commands have nothing to show.
    void SetLogWindow(TLogForm* logWindow);
    void ShowLogWindow();
    void HideLogWindow();
    void LogWindowHidden();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QAction* addCommand(const char* name, void (TQuorvinForm::*handler)() = nullptr);
    void buildControls();
    void FormCreate();
    void showState(AcquisitionState state);
    void setAvailable(QAction* action, bool enabled);

    void sbStartClick();
    void sbStopClick();
    void sbEditClick();
    void mConfigMonClick();
    void sbTimeClick();
    void mImpostazioneoralegaleClick();
    void btViewLogClick();
    void mOpLogClick();
    void mGestioneSincronizzatoreClick();
    void mSetupVantaClick();
    void mConfigXmlClick();
    void mSendConfigClick();
    void mConfigDllClick();
    void mGestPassClick();
    void btShowClick();
    void btMarloClick();
    void mRecuperoClick();
    void mtrasmClick();
    void mAiutoClick();
    void mAboutClick();
    void mExitClick();

    tController& fController;
    TLogForm* fLogWindow = nullptr;
    QToolBar* ToolBar = nullptr;
    // Commands whose function this build does not have yet stay disabled.
    std::set<QAction*> fUnavailable;

    QAction* sbStart = nullptr;
    QAction* sbStop = nullptr;
    QAction* sbWait = nullptr;
    QAction* sbEdit = nullptr;
    QAction* sbTime = nullptr;
    QAction* sbLog = nullptr;
    QAction* sbNoLog = nullptr;
    QAction* btViewLog = nullptr;
    QAction* btShow = nullptr;
    QAction* btRecover = nullptr;
    QAction* btMarlo = nullptr;

    QAction* mStart = nullptr;
    QAction* mStop = nullptr;
    QAction* mEdit = nullptr;
    QAction* mTime = nullptr;
    QAction* mImpostazioneoralegale = nullptr;
    QAction* mLog = nullptr;
    QAction* mNoLog = nullptr;
    QAction* ShowCircular = nullptr;
    QAction* mshow = nullptr;
    QAction* mRecupero = nullptr;
    QAction* mtrasm = nullptr;
    QAction* mConfigMon = nullptr;
    QAction* mConfigXml = nullptr;
    QAction* mSendConfig = nullptr;
    QAction* mConfigDll = nullptr;
    QAction* mGestPass = nullptr;
    QAction* mOpLog = nullptr;
    QAction* mGestioneSincronizzatore = nullptr;
    QAction* mSetupVanta = nullptr;
    QAction* mAiuto = nullptr;
    QAction* mAbout = nullptr;
    QAction* mExit = nullptr;
};
