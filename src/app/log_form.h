#pragma once

#include "model/pinacos_form.h"

#include <QHash>
#include <QMainWindow>

#include <cstdint>
#include <functional>
#include <utility>

class QAction;
class QCheckBox;
class QLineEdit;
class QMenu;
class QSplitter;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class tElement;
class tExMemo;

// The operator's live view: the installation tree with every element's
// switches on the left, the screen log on the right.
class TLogForm : public QMainWindow {
    Q_OBJECT
public:
    // The line that would be the 1000th starts the text afresh.
    static constexpr int kMaxLines = 1000;
    // Element of a tree item, and the pictures it is drawn with.
    static constexpr int kElementRole = Qt::UserRole;
    static constexpr int kPicturesRole = Qt::UserRole + 1;

    explicit TLogForm(QWidget* parent = nullptr);
    ~TLogForm() override;

    QTreeWidget* LogStruct = nullptr;
    QSplitter* Splitter1 = nullptr;
    tExMemo* LogMemo = nullptr;
    QWidget* Panel1 = nullptr;
    QToolButton* btStart = nullptr;
    QToolButton* btStop = nullptr;
    QToolButton* btClear = nullptr;
    QToolButton* btCopy = nullptr;
    QToolButton* btSelect = nullptr;
    QToolButton* btOpzioni = nullptr;
    QToolButton* sbHex = nullptr;
    QToolButton* sbChar = nullptr;
    QToolButton* sbShowLog = nullptr;
    QToolButton* btSearch = nullptr;
    QToolButton* btAgain = nullptr;
    QCheckBox* cbTutti = nullptr;
    QLineEdit* eLista = nullptr;

    QMenu* mComandi = nullptr;
    QAction* mStart = nullptr;
    QAction* mStop = nullptr;
    QAction* mSelect = nullptr;
    QAction* mCopy = nullptr;
    QAction* mClear = nullptr;
    QAction* mHex = nullptr;
    QAction* mChar = nullptr;
    QAction* mOpzioni = nullptr;
    QAction* mShowLog = nullptr;

    QMenu* StructPopUp = nullptr;
    QAction* mpAbilita = nullptr;
    QAction* mpDisabilita = nullptr;
    QAction* mpAbilitaTutti = nullptr;
    QAction* mpDisabilitaTutti = nullptr;
    QAction* mpAbilitaLog = nullptr;
    QAction* mpDisabilitaLog = nullptr;
    QAction* mpConnetti = nullptr;
    QAction* mpDisconnetti = nullptr;
    QAction* mpSendFile = nullptr;
    QAction* mpReceiveFile = nullptr;
    QAction* mpSendCommand = nullptr;
    QAction* mpReceiveVersion = nullptr;

    // A screen log line, as the log buffer delivers it.
    void AppendLogLine(const QString& text);
    // Repaints the element's item.
    void RefreshElement(tElement* element);
    // Fills the tree anew from the root.
    void RebuildTree();

    QTreeWidgetItem* ItemOf(const tElement* element) const;
    // A driver command or dial request started here is still running.
    bool CommandBusy() const { return fCommandBusy; }

    // Brings the tree menu up to date for the current item, as on opening.
    void StructPopUpPopup();

signals:
    // The window became hidden; the main window shows its log buttons again.
    void hidden();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void buildControls();
    void FormCreate();
    void readGeometry();
    void writeGeometry() const;
    tElement* currentElement() const;
    void refreshItem(QTreeWidgetItem* item);
    bool findInTree(int startIndex);
    bool inputQuery(const QString& caption, const QString& prompt, QString& value);
    // Number and element a driver command goes to: a head's commands go to
    // its master with the head's number.
    std::pair<tElement*, int32_t> driverTarget(tElement* element) const;
    // Marks the window busy; the procedure returned frees it when the command ends.
    std::function<void(bool)> completion(std::function<void()> onSuccess = {});
    void afterSwitchChange();

    void btStartClick();
    void btStopClick();
    void btSelectClick();
    void btCopyClick();
    void btClearClick();
    void sbHexClick();
    void sbCharClick();
    void btOpzioniClick();
    void sbShowLogClick();
    void btSearchClick();
    void btAgainClick();
    void cbTuttiClick();
    void eListaChange();
    void Splitter1Moved();
    void LogMemoTextLimit();

    void mpAbilitaClick();
    void mpDisabilitaClick();
    void mpAbilitaTuttiClick();
    void mpDisabilitaTuttiClick();
    void mpAbilitaLogClick();
    void mpDisabilitaLogClick();
    void mpConnettiClick();
    void mpDisconnettiClick();
    void mpSendFileClick();
    void mpReceiveFileClick();
    void mpSendCommandClick();
    void mpReceiveVersionClick();

    tPinacos fPictures;
    QHash<const tElement*, QTreeWidgetItem*> fItems;
    QString fSearchText;
    bool fCommandBusy = false;
};
