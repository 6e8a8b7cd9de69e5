/*
 * Builds and runs the live log window. The window has a toolbar, the element tree on the left, the
 * screen log memo on the right, a command menu and a right-click menu for the tree. The tree is
 * refilled from the net root through tTreeOutline. fItems maps each element to its item, so the
 * operator service's elementChanged signal can repaint a single row and treesRebuilt can refill
 * the whole tree. The right-click menu switches elements on and off and starts driver commands. A
 * busy flag, set by completion and cleared on the main thread, blocks new connects and driver
 * commands while one is running. Window geometry is read from the options file at creation and
 * written back at destruction.
 */
#include "app/log_form.h"

#include "config/files.h"
#include "config/messages.h"
#include "config/options.h"
#include "config/profile_file.h"
#include "drivers/driver_common.h"
#include "drivers/vanta_slave.h"
#include "log/event_log.h"
#include "log/ex_memo_form.h"
#include "log/log_option_form.h"
#include "log/translate_form.h"
#include "log/view_log_form.h"
#include "model/net.h"
#include "platform/operator_service.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHideEvent>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Section of the options file that holds the window's Left, Top, Width and Height.
const QString kGeometrySection = QStringLiteral("LogForm");

// The element pointer is stored in the item as a quintptr under kElementRole. An index without
// that data yields 0, which becomes nullptr.
tElement* elementOf(const QModelIndex& index)
{
    return reinterpret_cast<tElement*>(index.data(TLogForm::kElementRole).value<quintptr>());
}

// A disabled or faulty element keeps its colour also while it is the current
// item; the others are drawn in the view's highlight colours then.
class tNodeDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    // NodeColour is asked with the selected flag. Only for Disabled or InError is the highlighted
    // text colour replaced by the element's own colour, so a faulty selected row still shows its
    // fault colour on the highlight background.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        const tElement* element = elementOf(index);
        if (!element)
            return;
        const tNodeColour colour = element->NodeColour(option->state & QStyle::State_Selected);
        if (colour == tNodeColour::Disabled || colour == tNodeColour::InError)
            option->palette.setColor(QPalette::HighlightedText, QColor::fromRgb(NodeColourRgb(colour)));
    }
};

// The tree view as the element tree fills it: node n is the n-th added, 0 is
// the top.
class tTreeOutline : public tOutline {
public:
    explicit tTreeOutline(QTreeWidget* tree)
        : fTree(tree)
    {
    }

    // Node numbers are 1-based. The first node added returns 1, and a later call with parentIndex
    // 1 puts its item under fNodes[0]. A parentIndex of 0, or one that does not name an added
    // node, makes a top-level item.
    int AddNode(int parentIndex, const QString& text, tElement* element) override
    {
        QTreeWidgetItem* item = parentIndex > 0 && parentIndex <= int(fNodes.size())
            ? new QTreeWidgetItem(fNodes[size_t(parentIndex - 1)])
            : new QTreeWidgetItem(fTree);
        item->setText(0, text);
        item->setData(0, TLogForm::kElementRole, QVariant::fromValue(reinterpret_cast<quintptr>(element)));
        fNodes.push_back(item);
        return int(fNodes.size());
    }

    // Items in the order they were added, so position n-1 holds node n.
    const std::vector<QTreeWidgetItem*>& Nodes() const { return fNodes; }

private:
    QTreeWidget* fTree;
    std::vector<QTreeWidgetItem*> fNodes;
};

// Creates a flat tool button with a standard style icon and the given object name, and appends it
// to the layout. No text is set here.
QToolButton* toolButton(QWidget* parent, QLayout* layout, const char* name, QStyle::StandardPixmap icon)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setIcon(parent->style()->standardIcon(icon));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    layout->addWidget(button);
    return button;
}

} // namespace

// The controls must exist before AttachLabeler and FormCreate, because FormCreate clicks buttons
// and fills the tree.
TLogForm::TLogForm(QWidget* parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("LogForm"));
    buildControls();
    AttachLabeler(this);
    FormCreate();
}

TLogForm::~TLogForm()
{
    // Geometry is saved only here, so it is the size and position the window had when it was
    // destroyed.
    writeGeometry();
}

void TLogForm::buildControls()
{
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(2, 2, 2, 2);

    Panel1 = new QWidget(central);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    auto* bar = new QHBoxLayout(Panel1);
    bar->setContentsMargins(0, 0, 0, 0);
    btStart = toolButton(Panel1, bar, "btStart", QStyle::SP_MediaPlay);
    btStop = toolButton(Panel1, bar, "btStop", QStyle::SP_MediaPause);
    btClear = toolButton(Panel1, bar, "btClear", QStyle::SP_DialogResetButton);
    btCopy = toolButton(Panel1, bar, "btCopy", QStyle::SP_FileDialogDetailedView);
    btSelect = toolButton(Panel1, bar, "btSelect", QStyle::SP_FileDialogListView);
    btOpzioni = toolButton(Panel1, bar, "btOpzioni", QStyle::SP_FileDialogInfoView);
    sbHex = toolButton(Panel1, bar, "sbHex", QStyle::SP_FileDialogContentsView);
    sbChar = toolButton(Panel1, bar, "sbChar", QStyle::SP_FileIcon);
    sbShowLog = toolButton(Panel1, bar, "sbShowLog", QStyle::SP_DirOpenIcon);
    btSearch = toolButton(Panel1, bar, "btSearch", QStyle::SP_FileDialogStart);
    btAgain = toolButton(Panel1, bar, "btAgain", QStyle::SP_ArrowForward);
    // Auto-exclusive buttons uncheck each other, so exactly one display mode shows as checked.
    for (QToolButton* mode : {sbHex, sbChar}) {
        mode->setCheckable(true);
        mode->setAutoExclusive(true);
    }
    cbTutti = new QCheckBox(Panel1);
    cbTutti->setObjectName(QStringLiteral("cbTutti"));
    bar->addWidget(cbTutti);
    eLista = new QLineEdit(Panel1);
    eLista->setObjectName(QStringLiteral("eLista"));
    bar->addWidget(eLista, 1);
    layout->addWidget(Panel1);

    Splitter1 = new QSplitter(Qt::Horizontal, central);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    LogStruct = new QTreeWidget(Splitter1);
    LogStruct->setObjectName(QStringLiteral("LogStruct"));
    LogStruct->setHeaderHidden(true);
    LogStruct->setItemDelegate(new tNodeDelegate(LogStruct));
    LogStruct->setContextMenuPolicy(Qt::CustomContextMenu);
    LogMemo = new tExMemo(Splitter1);
    LogMemo->setObjectName(QStringLiteral("LogMemo"));
    LogMemo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    Splitter1->setCollapsible(0, false);
    layout->addWidget(Splitter1, 1);
    setCentralWidget(central);

    // Each menu entry is labelled and named after its object name, and connected to its handler.
    auto action = [this](QMenu* menu, const char* name, void (TLogForm::*handler)()) {
        auto* a = menu->addAction(QString::fromLatin1(name));
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, handler);
        return a;
    };
    mComandi = menuBar()->addMenu(QStringLiteral("mComandi"));
    mComandi->setObjectName(QStringLiteral("mComandi"));
    mStart = action(mComandi, "mStart", &TLogForm::btStartClick);
    mStop = action(mComandi, "mStop", &TLogForm::btStopClick);
    mComandi->addSeparator();
    mSelect = action(mComandi, "mSelect", &TLogForm::btSelectClick);
    mCopy = action(mComandi, "mCopy", &TLogForm::btCopyClick);
    mClear = action(mComandi, "mClear", &TLogForm::btClearClick);
    mComandi->addSeparator();
    mHex = action(mComandi, "mHex", &TLogForm::sbHexClick);
    mChar = action(mComandi, "mChar", &TLogForm::sbCharClick);
    // The menu entries are not exclusive: sbHexClick and sbCharClick uncheck the other entry
    // themselves.
    for (QAction* mode : {mHex, mChar})
        mode->setCheckable(true);
    mComandi->addSeparator();
    mOpzioni = action(mComandi, "mOpzioni", &TLogForm::btOpzioniClick);
    mShowLog = action(mComandi, "mShowLog", &TLogForm::sbShowLogClick);

    StructPopUp = new QMenu(this);
    StructPopUp->setObjectName(QStringLiteral("StructPopUp"));
    mpAbilita = action(StructPopUp, "mpAbilita", &TLogForm::mpAbilitaClick);
    mpDisabilita = action(StructPopUp, "mpDisabilita", &TLogForm::mpDisabilitaClick);
    mpAbilitaTutti = action(StructPopUp, "mpAbilitaTutti", &TLogForm::mpAbilitaTuttiClick);
    mpDisabilitaTutti = action(StructPopUp, "mpDisabilitaTutti", &TLogForm::mpDisabilitaTuttiClick);
    mpAbilitaLog = action(StructPopUp, "mpAbilitaLog", &TLogForm::mpAbilitaLogClick);
    mpDisabilitaLog = action(StructPopUp, "mpDisabilitaLog", &TLogForm::mpDisabilitaLogClick);
    mpConnetti = action(StructPopUp, "mpConnetti", &TLogForm::mpConnettiClick);
    mpDisconnetti = action(StructPopUp, "mpDisconnetti", &TLogForm::mpDisconnettiClick);
    StructPopUp->addSeparator();
    mpSendFile = action(StructPopUp, "mpSendFile", &TLogForm::mpSendFileClick);
    mpReceiveFile = action(StructPopUp, "mpReceiveFile", &TLogForm::mpReceiveFileClick);
    mpSendCommand = action(StructPopUp, "mpSendCommand", &TLogForm::mpSendCommandClick);
    mpReceiveVersion = action(StructPopUp, "mpReceiveVersion", &TLogForm::mpReceiveVersionClick);

    connect(btStart, &QToolButton::clicked, this, &TLogForm::btStartClick);
    connect(btStop, &QToolButton::clicked, this, &TLogForm::btStopClick);
    connect(btSelect, &QToolButton::clicked, this, &TLogForm::btSelectClick);
    connect(btCopy, &QToolButton::clicked, this, &TLogForm::btCopyClick);
    connect(btClear, &QToolButton::clicked, this, &TLogForm::btClearClick);
    connect(sbHex, &QToolButton::clicked, this, &TLogForm::sbHexClick);
    connect(sbChar, &QToolButton::clicked, this, &TLogForm::sbCharClick);
    connect(btOpzioni, &QToolButton::clicked, this, &TLogForm::btOpzioniClick);
    connect(sbShowLog, &QToolButton::clicked, this, &TLogForm::sbShowLogClick);
    connect(btSearch, &QToolButton::clicked, this, &TLogForm::btSearchClick);
    connect(btAgain, &QToolButton::clicked, this, &TLogForm::btAgainClick);
    connect(cbTutti, &QCheckBox::toggled, this, &TLogForm::cbTuttiClick);
    connect(eLista, &QLineEdit::textChanged, this, &TLogForm::eListaChange);
    connect(Splitter1, &QSplitter::splitterMoved, this, &TLogForm::Splitter1Moved);
    connect(LogMemo, &tExMemo::textLimitReached, this, &TLogForm::LogMemoTextLimit);
    connect(StructPopUp, &QMenu::aboutToShow, this, &TLogForm::StructPopUpPopup);
    // A right click first makes the item under the cursor current, so StructPopUpPopup and the
    // handlers act on that element. On empty space the previous current item stays.
    connect(LogStruct, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        if (QTreeWidgetItem* item = LogStruct->itemAt(pos))
            LogStruct->setCurrentItem(item);
        StructPopUp->popup(LogStruct->viewport()->mapToGlobal(pos));
    });

    // An element's change repaints its one row; a rebuild of the trees refills the whole tree.
    OperatorService& service = Operator();
    connect(&service, &OperatorService::elementChanged, this, &TLogForm::RefreshElement);
    connect(&service, &OperatorService::treesRebuilt, this, &TLogForm::RebuildTree);
}

void TLogForm::FormCreate()
{
    readGeometry();
    // The left pane gets the saved LogWidth and the right pane the rest, never less than 1. With a
    // width of 800 and LogWidth 250 the panes are 250 and 550.
    Splitter1->setSizes({Options().LogWidth, std::max(1, width() - Options().LogWidth)});
    // The window starts with screen logging on, the hexadecimal display, the filter set to all
    // elements and the list filter taken from the empty line edit.
    btStartClick();
    sbHexClick();
    cbTutti->setChecked(true);
    eListaChange();
    RebuildTree();
    fCommandBusy = false;
}

void TLogForm::readGeometry()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int screenWidth = ScreenWidth();
    // The height falls back to three quarters of the width when there is no primary screen.
    const int screenHeight = screen ? screen->geometry().height() : screenWidth * 3 / 4;
    const ProfileFile options(OptionsFileName());
    // With nothing saved, the window takes 80% of the screen and is centred. On 1920x1080 that
    // gives 1536x864 at left 192, top 108.
    const int w = options.ReadInteger(kGeometrySection, QStringLiteral("Width"), screenWidth * 8 / 10);
    const int h = options.ReadInteger(kGeometrySection, QStringLiteral("Height"), screenHeight * 8 / 10);
    const int left = options.ReadInteger(kGeometrySection, QStringLiteral("Left"), (screenWidth - w) / 2);
    const int top = options.ReadInteger(kGeometrySection, QStringLiteral("Top"), (screenHeight - h) / 2);
    move(left, top);
    resize(w, h);
}

void TLogForm::writeGeometry() const
{
    // All four values are written in one Update of the options file.
    ProfileFile(OptionsFileName()).Update([this](ProfileDocument& document) {
        document.SetValue(kGeometrySection, QStringLiteral("Left"), QString::number(x()));
        document.SetValue(kGeometrySection, QStringLiteral("Top"), QString::number(y()));
        document.SetValue(kGeometrySection, QStringLiteral("Width"), QString::number(width()));
        document.SetValue(kGeometrySection, QStringLiteral("Height"), QString::number(height()));
    });
}

void TLogForm::hideEvent(QHideEvent* event)
{
    QMainWindow::hideEvent(event);
    // A minimised window is still the shown log window.
    if (!event->spontaneous())
        emit hidden();
}

void TLogForm::AppendLogLine(const QString& text)
{
    // From 999 lines on the memo is cleared first, so the line that would be the 1000th becomes
    // the first.
    if (LogMemo->LineCount() >= kMaxLines - 1)
        LogMemo->clear();
    // A line that AddLine refuses is tried once more; the second result is not checked.
    if (!LogMemo->AddLine(text))
        LogMemo->AddLine(text);
}

void TLogForm::LogMemoTextLimit()
{
    // At the memo's text limit the whole log is dropped rather than trimmed.
    LogMemo->clear();
}

void TLogForm::RebuildTree()
{
    // The tree and the map are cleared together, so no item pointer outlives its tree. Without a
    // root the tree stays empty.
    LogStruct->clear();
    fItems.clear();
    tNet* root = NetRoot();
    if (!root)
        return;
    tTreeOutline outline(LogStruct);
    root->FillOutline(0, outline);
    for (QTreeWidgetItem* item : outline.Nodes()) {
        // The key is the pointer stored by AddNode. If two items carry the same element, the later
        // one replaces the earlier in the map.
        fItems.insert(elementOf(LogStruct->indexFromItem(item)), item);
        refreshItem(item);
    }
    LogStruct->expandAll();
}

QTreeWidgetItem* TLogForm::ItemOf(const tElement* element) const
{
    // Returns nullptr for an element with no row, so a change to such an element is ignored.
    return fItems.value(element, nullptr);
}

void TLogForm::RefreshElement(tElement* element)
{
    if (QTreeWidgetItem* item = ItemOf(element))
        refreshItem(item);
}

void TLogForm::refreshItem(QTreeWidgetItem* item)
{
    const tElement* element = elementOf(LogStruct->indexFromItem(item));
    if (!element)
        return;
    // The pictures are composed into one icon and also stored under kPicturesRole. The foreground
    // uses the unselected colour; the selected state is handled by tNodeDelegate.
    const QList<int> pictures = element->TreePictures();
    item->setText(0, element->GetDisplayText());
    item->setIcon(0, QIcon(fPictures.Compose(pictures)));
    item->setData(0, kPicturesRole, QVariant::fromValue(pictures));
    const tNodeColour colour = element->NodeColour(false);
    item->setForeground(0, QColor::fromRgb(NodeColourRgb(colour)));
}

tElement* TLogForm::currentElement() const
{
    QTreeWidgetItem* item = LogStruct->currentItem();
    return item ? elementOf(LogStruct->indexFromItem(item)) : nullptr;
}

void TLogForm::btStartClick()
{
    // Only one of the start and stop buttons is visible at a time: each click swaps them.
    SetScreenLogging(true);
    btStart->setVisible(false);
    btStop->setVisible(true);
}

void TLogForm::btStopClick()
{
    SetScreenLogging(false);
    btStop->setVisible(false);
    btStart->setVisible(true);
}

void TLogForm::btSelectClick()
{
    // The memo takes focus, so the selection it gets is shown.
    LogMemo->setFocus();
    LogMemo->selectAll();
}

void TLogForm::btCopyClick()
{
    LogMemo->setFocus();
    LogMemo->copy();
}

void TLogForm::btClearClick()
{
    LogMemo->clear();
}

void TLogForm::sbHexClick()
{
    // The button and both menu entries are set here as well, since a call from FormCreate or the
    // menu does not go through the button.
    SetDisplayMode(tDisplayMode::Hexadecimal);
    sbHex->setChecked(true);
    mHex->setChecked(true);
    mChar->setChecked(false);
}

void TLogForm::sbCharClick()
{
    SetDisplayMode(tDisplayMode::Character);
    sbChar->setChecked(true);
    mChar->setChecked(true);
    mHex->setChecked(false);
}

void TLogForm::btOpzioniClick()
{
    ShowLogOptions(this);
}

void TLogForm::sbShowLogClick()
{
    ShowCircularViewer();
}

void TLogForm::cbTuttiClick()
{
    SetFilterAll(cbTutti->isChecked());
}

void TLogForm::eListaChange()
{
    SetFilterList(eLista->text());
}

void TLogForm::Splitter1Moved()
{
    // The tree's current width is kept as LogWidth, and FormCreate uses it to size the panes next
    // time.
    Options().LogWidth = LogStruct->width();
}

// value is both the proposed text and the answer. It is left unchanged when the dialog is
// cancelled.
bool TLogForm::inputQuery(const QString& caption, const QString& prompt, QString& value)
{
    QInputDialog dialog(this);
    dialog.setObjectName(QStringLiteral("InputQuery"));
    dialog.setWindowTitle(caption);
    dialog.setLabelText(prompt);
    dialog.setTextValue(value);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    value = dialog.textValue();
    return true;
}

void TLogForm::btSearchClick()
{
    // The previous search text is offered again. A cancel keeps it and does not search.
    QString text = fSearchText;
    if (!inputQuery(Msg("searchstring"), Msg("String"), text))
        return;
    fSearchText = text;
    findInTree(0);
}

void TLogForm::btAgainClick()
{
    int start = 0;
    int index = 0;
    // Finds the position of the current item in the iterator's order and resumes just after it. If
    // the current item is fourth (index 3), the search starts at index 4. With no current item it
    // starts at 0.
    for (QTreeWidgetItemIterator it(LogStruct); *it; ++it, ++index) {
        if (*it == LogStruct->currentItem())
            start = index + 1;
    }
    findInTree(start);
}

bool TLogForm::findInTree(int startIndex)
{
    // Both sides are upper-cased, so the match ignores case. The tree is expanded so a found child
    // is visible. When nothing matches from startIndex on, the current item is left as it was and
    // false is returned.
    const QString wanted = fSearchText.toUpper();
    LogStruct->expandAll();
    int index = 0;
    for (QTreeWidgetItemIterator it(LogStruct); *it; ++it, ++index) {
        if (index >= startIndex && (*it)->text(0).toUpper().contains(wanted)) {
            LogStruct->setCurrentItem(*it);
            return true;
        }
    }
    return false;
}

void TLogForm::StructPopUpPopup()
{
    // With no current element every entry is disabled. Otherwise each enable/disable pair offers
    // only the switch that would change something.
    tElement* element = currentElement();
    for (QAction* a : StructPopUp->actions())
        a->setEnabled(element != nullptr);
    if (!element)
        return;
    mpDisabilitaLog->setEnabled(element->fLogEnabled);
    mpAbilitaLog->setEnabled(!element->fLogEnabled);
    mpDisabilita->setEnabled(element->Enabled());
    mpAbilita->setEnabled(!element->Enabled());
    const bool canDial = element->CanDial();
    // The dial entries are hidden for elements that cannot dial. Connecting is also blocked while
    // a command is busy.
    mpConnetti->setVisible(canDial);
    mpDisconnetti->setVisible(canDial);
    mpConnetti->setEnabled(canDial && !fCommandBusy && element->CanConnectNow());
    mpDisconnetti->setEnabled(canDial && element->IsConnectedNow());
    // The driver commands are all blocked together while a command is running or when the element
    // does not support them.
    const bool driver = !fCommandBusy && element->SupportsDriverCommands();
    for (QAction* a : {mpSendFile, mpReceiveFile, mpSendCommand, mpReceiveVersion})
        a->setEnabled(driver);
}

// An enable or disable from here is kept at once: the structure file is
// written and the status display brought up to date for the whole tree.
void TLogForm::afterSwitchChange()
{
    // The structure is saved and the status refreshed only when a root exists; the element's
    // switch has already changed either way.
    if (tNet* root = NetRoot()) {
        root->RefreshStatus();
        root->SaveStructure();
    }
}

void TLogForm::mpAbilitaClick()
{
    if (tElement* element = currentElement()) {
        element->Enable();
        afterSwitchChange();
    }
}

void TLogForm::mpDisabilitaClick()
{
    if (tElement* element = currentElement()) {
        element->Disable();
        afterSwitchChange();
    }
}

void TLogForm::mpAbilitaTuttiClick()
{
    if (tElement* element = currentElement()) {
        element->EnableTerminals();
        afterSwitchChange();
    }
}

void TLogForm::mpDisabilitaTuttiClick()
{
    if (tElement* element = currentElement()) {
        element->DisableTerminals();
        afterSwitchChange();
    }
}

void TLogForm::mpAbilitaLogClick()
{
    // The log switches neither save the structure nor refresh the status.
    if (tElement* element = currentElement())
        element->LogOn();
}

void TLogForm::mpDisabilitaLogClick()
{
    if (tElement* element = currentElement())
        element->LogOff();
}

void TLogForm::mpConnettiClick()
{
    // Connect does not mark the window busy; only CanConnectNow and an already running command
    // gate it in the menu.
    if (tElement* element = currentElement())
        element->Connect();
}

void TLogForm::mpDisconnettiClick()
{
    if (tElement* element = currentElement())
        element->Disconnect();
}

std::pair<tElement*, int32_t> TLogForm::driverTarget(tElement* element) const
{
    // A tVantaSlave with a parent sends through that parent, keeping its own fId. A head with id 3
    // under a master therefore gives the master and 3. Every other element targets itself.
    if (dynamic_cast<tVantaSlave*>(element) && element->fParent)
        return {element->fParent, element->fId};
    return {element, element->fId};
}

// Marks the window busy with a command and gives the procedure that frees it.
// Driver commands complete on the driver's threads: the window hears of it on
// the main thread, and only while it still exists.
std::function<void(bool)> TLogForm::completion(std::function<void()> onSuccess)
{
    // The busy flag is set when the completion is made, before the driver call starts.
    fCommandBusy = true;
    // QPointer becomes null if the window is destroyed while the command runs.
    QPointer<TLogForm> window(this);
    return [window, onSuccess = std::move(onSuccess)](bool ok) {
        // The result is queued to the application object's thread, so the flag and onSuccess are
        // handled on the main thread. onSuccess runs only when ok is true, even if the window is
        // gone.
        QMetaObject::invokeMethod(
            qApp,
            [window, onSuccess, ok] {
                if (window)
                    window->fCommandBusy = false;
                if (ok && onSuccess)
                    onSuccess();
            },
            Qt::QueuedConnection);
    };
}

void TLogForm::mpSendFileClick()
{
    tElement* element = currentElement();
    if (!element)
        return;
    QFileDialog dialog(this);
    dialog.setObjectName(QStringLiteral("OpenDialog1"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDirectory(ProgramFolder());
    // Only an existing file can be picked, starting in the program folder.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString file = dialog.selectedFiles().constFirst();
    const auto [target, number] = driverTarget(element);
    // The file is checked again after the dialog. A missing file is logged as an error against the
    // clicked element with the target number, and no command starts.
    if (!QFileInfo::exists(file)) {
        element->LogEvent(LogLevel::Error, number, Msg("RvFileNotFound"));
        return;
    }
    target->DriverSendFile(file, TargetNameOf(file), completion(), number);
}

void TLogForm::mpReceiveFileClick()
{
    tElement* element = currentElement();
    QString name;
    // A cancelled prompt or a missing element returns before completion is made, so the busy flag
    // is not set.
    if (!element || !inputQuery(Msg("RvFileCaption"), Msg("RvFilePrompt"), name))
        return;
    const auto [target, number] = driverTarget(element);
    const QString local = VantaFileName();
    // The remote file is saved under VantaFileName and, on success, opened with the desktop's
    // default handler.
    target->DriverReceiveFile(name, local, completion([local] {
                                  QDesktopServices::openUrl(QUrl::fromLocalFile(local));
                              }),
                              number);
}

void TLogForm::mpSendCommandClick()
{
    tElement* element = currentElement();
    QString command;
    if (!element || !inputQuery(Msg("RvCommandCaption"), Msg("RvCommandPrompt"), command))
        return;
    const auto [target, number] = driverTarget(element);
    // The typed command is passed as it stands, with the head's number when the element is a head.
    target->DriverSendCommand(command, number, completion());
}

void TLogForm::mpReceiveVersionClick()
{
    tElement* element = currentElement();
    if (!element)
        return;
    const auto [target, number] = driverTarget(element);
    target->DriverRequestVersion(number, completion());
}
