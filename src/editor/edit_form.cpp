/*
 * Shows the element tree in a QTreeWidget and lets the operator change it through each element's
 * own insert, edit and delete. The tree is built by handing a tEditorOutline to the root's
 * FillOutline, which fills fItems in the order the items are added, so a 1-based index into fItems
 * is how the current item survives each rebuild. Each handler notes the current index, lets the
 * element change itself, then calls Refresh, which rebuilds everything and restores the selection
 * by that index. fVantaChanged collects across all changes of one session and is consumed once in
 * done.
 */
#include "editor/edit_form.h"

#include "config/messages.h"
#include "editor/editor_fields_form.h"
#include "editor/vanta_link.h"
#include "log/translate_form.h"
#include "model/net.h"
#include "model/pinacos_form.h"
#include "model/structure_dialogs.h"
#include "platform/acquisition_context.h"
#include "platform/operator_service.h"
#include "platform/status_display.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QInputDialog>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

using editor_fields::Named;

namespace {

// Item data role under which each tree item keeps its element's address as a quintptr; ElementOf
// reads it back.
constexpr int kElementRole = Qt::UserRole + 1;

// The editor's view as the element tree fills it: node n is the n-th added.
class tEditorOutline : public tOutline {
public:
    tEditorOutline(QTreeWidget* tree, std::vector<QTreeWidgetItem*>& items)
        : fTree(tree), fItems(items)
    {
    }

    // parentIndex is a number an earlier AddNode returned; 0 or an out-of-range value makes a
    // top-level item. The result is the new item's 1-based position: the root, added first with
    // parent 0, gets 1, and its first child, added with parent 1, gets 2.
    int AddNode(int parentIndex, const QString& text, tElement* element) override
    {
        QTreeWidgetItem* item = parentIndex > 0 && parentIndex <= int(fItems.size())
            ? new QTreeWidgetItem(fItems[size_t(parentIndex - 1)])
            : new QTreeWidgetItem(fTree);
        item->setText(0, text);
        item->setIcon(0, QIcon(fPictures.Compose(element->TreePictures())));
        // The raw address is only read back through ElementOf, and every change made in this form
        // is followed by a rebuild of all items.
        item->setData(0, kElementRole, QVariant::fromValue(reinterpret_cast<quintptr>(element)));
        fItems.push_back(item);
        return int(fItems.size());
    }

private:
    QTreeWidget* fTree;
    // The form's own list, so the outline fills it directly and FillTree has nothing to copy.
    std::vector<QTreeWidgetItem*>& fItems;
    tPinacos fPictures;
};

tElement* ElementOf(const QTreeWidgetItem* item)
{
    return item ? reinterpret_cast<tElement*>(item->data(0, kElementRole).value<quintptr>()) : nullptr;
}

// True when element is its parent's last child; false for the root, which has no parent.
bool IsLastChild(const tElement& element)
{
    const tElement* parent = element.fParent;
    return parent && parent->fChildren.IndexOf(&element) == parent->fChildren.Count() - 1;
}

} // namespace

// A function-local static, so the text is kept from one opening of the editor to the next.
QString& StructureSearchText()
{
    static QString text;
    return text;
}

TEditForm::TEditForm(tNet& root, QWidget* parent)
    : QDialog(parent), fRoot(root)
{
    setObjectName(QStringLiteral("EditForm"));
    buildControls();
    AttachLabeler(this);
    // Index 1 selects the root.
    FillTree(1);
}

TEditForm::~TEditForm() = default;

void TEditForm::buildControls()
{
    auto* layout = new QHBoxLayout(this);
    NetStruct = Named(new QTreeWidget(this), "NetStruct");
    NetStruct->setHeaderHidden(true);
    NetStruct->setMinimumSize(480, 360);
    layout->addWidget(NetStruct, 1);
    auto* buttons = new QVBoxLayout;
    btInserisce = Named(new QPushButton(this), "btInserisce");
    btCancella = Named(new QPushButton(this), "btCancella");
    btModifica = Named(new QPushButton(this), "btModifica");
    btFind = Named(new QPushButton(this), "btFind");
    btAgain = Named(new QPushButton(this), "btAgain");
    btTermina = Named(new QPushButton(this), "btTermina");
    // btTermina is left out of the loop; it keeps its auto-default setting and sits below the
    // stretch.
    for (QPushButton* button : {btInserisce, btCancella, btModifica, btFind, btAgain}) {
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    buttons->addStretch();
    buttons->addWidget(btTermina);
    layout->addLayout(buttons);

    connect(btInserisce, &QPushButton::clicked, this, &TEditForm::btInserisceClick);
    connect(btCancella, &QPushButton::clicked, this, &TEditForm::btCancellaClick);
    connect(btModifica, &QPushButton::clicked, this, &TEditForm::btModificaClick);
    connect(btFind, &QPushButton::clicked, this, &TEditForm::btFindClick);
    connect(btAgain, &QPushButton::clicked, this, &TEditForm::btAgainClick);
    connect(btTermina, &QPushButton::clicked, this, &QDialog::accept);
    // A double click edits just like Modifica; the item arguments of the signal are dropped, since
    // the slot takes none.
    connect(NetStruct, &QTreeWidget::itemDoubleClicked, this, &TEditForm::btModificaClick);
}

int TEditForm::CurrentIndex() const
{
    const QTreeWidgetItem* current = NetStruct->currentItem();
    for (size_t i = 0; i < fItems.size(); ++i) {
        if (fItems[i] == current)
            return int(i) + 1;
    }
    return 0;
}

void TEditForm::SetCurrentIndex(int index)
{
    if (index >= 1 && index <= int(fItems.size()))
        NetStruct->setCurrentItem(fItems[size_t(index - 1)]);
}

tElement* TEditForm::CurrentElement() const
{
    return ElementOf(NetStruct->currentItem());
}

// fItems must be emptied first because AddNode numbers items by fItems.size(); parent index 0
// makes the root a top-level item.
void TEditForm::FillTree(int index)
{
    NetStruct->clear();
    fItems.clear();
    tEditorOutline outline(NetStruct, fItems);
    fRoot.FillOutline(0, outline);
    NetStruct->expandAll();
    SetCurrentIndex(index);
}

void TEditForm::Refresh(int index)
{
    FillTree(index);
    Operator().RebuildTrees();
    // The status display is redrawn only when it is loaded.
    if (status_display::IsLoaded()) {
        status_display::ClearIt();
        fRoot.ShowInStatusWindow();
        status_display::CopyIt();
    }
}

void TEditForm::btInserisceClick()
{
    tElement* parent = CurrentElement();
    if (!parent)
        return;
    // The child appears after its parent in pre-order, so this index still points at the parent
    // after the rebuild.
    const int index = CurrentIndex();
    tElement* child = nullptr;
    if (!parent->AddNewChild(child))
        return;
    fVantaChanged = fVantaChanged || IsVantaKind(*child);
    Refresh(index);
}

void TEditForm::btCancellaClick()
{
    const int index = CurrentIndex();
    tElement* element = CurrentElement();
    // Index 1 is the root and 0 means no selection, so neither can be deleted.
    if (index <= 1 || !element || !ConfirmMsg(QStringLiteral("DeletElem")))
        return;
    // After deleting item 5, its next sibling takes number 5; when item 5 was the last child, 4,
    // the item just before it in pre-order, is selected instead.
    const int next = IsLastChild(*element) ? index - 1 : index;
    // Called before DeleteSelf, while the element still exists; putting the call first in the ||
    // makes it run even when the flag is already set.
    fVantaChanged = NotifyVantaDeletion(*element) || fVantaChanged;
    element->DeleteSelf();
    Refresh(next);
}

void TEditForm::btModificaClick()
{
    tElement* element = CurrentElement();
    if (!element)
        return;
    const int index = CurrentIndex();
    if (!element->Edit())
        return;
    fVantaChanged = fVantaChanged || IsVantaKind(*element);
    Refresh(index);
}

void TEditForm::btFindClick()
{
    bool ok = false;
    // The last search text is offered again; Cancel leaves it unchanged and does not search.
    const QString text = QInputDialog::getText(this, Msg("searchstring"), Msg("String"), QLineEdit::Normal,
                                               StructureSearchText(), &ok);
    if (!ok)
        return;
    StructureSearchText() = text;
    Search(1);
}

void TEditForm::btAgainClick()
{
    // With no current item CurrentIndex is 0, so the search starts at item 1.
    Search(CurrentIndex() + 1);
}

// Case-insensitive substring match from item from to the end, without wrapping; when nothing
// matches the current item stays as it was.
void TEditForm::Search(int from)
{
    NetStruct->expandAll();
    const QString wanted = StructureSearchText().toUpper();
    for (int index = std::max(from, 1); index <= int(fItems.size()); ++index) {
        if (fItems[size_t(index - 1)]->text(0).toUpper().contains(wanted)) {
            SetCurrentIndex(index);
            return;
        }
    }
}

// Both accept (Termina) and reject pass through here; the flag is cleared so the files are not
// written twice.
void TEditForm::done(int result)
{
    if (fVantaChanged)
        VantaLink().CreateReaFiles(fRoot.GetDriverXml(true, true));
    fVantaChanged = false;
    QDialog::done(result);
}

bool OpenStructureEditor(QWidget* parent)
{
    tNet* root = NetRoot();
    if (!root || IsAcquiring())
        return false;
    {
        // The inner block destroys the form and ends the editing guard before the structure is
        // saved.
        const tStructureEditing editing;
        TEditForm form(*root, parent);
        form.exec();
    }
    return root->SaveStructure();
}
