#pragma once

#include <QDialog>
#include <QString>

#include <vector>

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class tElement;
class tNet;

// "Edizione struttura": the whole tree, one item per element in pre-order
// (item 1 is the root), with insert, delete, edit and search. Inserting and
// editing are the elements' own NewChild and Edit; after every change the
// editor, the log window's tree and the status display show the tree anew.
// Closing tells the Vanta family's configuration library to write the
// settings files when a Vanta element was inserted, changed or deleted.
class TEditForm : public QDialog {
    Q_OBJECT
public:
    explicit TEditForm(tNet& root, QWidget* parent = nullptr);
    ~TEditForm() override;

    // 1-based pre-order index of the current item; 0 when there is none.
    int CurrentIndex() const;
    void SetCurrentIndex(int index);
    tElement* CurrentElement() const;
    bool VantaChanged() const { return fVantaChanged; }

    void done(int result) override;

    QTreeWidget* NetStruct = nullptr;
    QPushButton* btInserisce = nullptr;
    QPushButton* btCancella = nullptr;
    QPushButton* btModifica = nullptr;
    QPushButton* btFind = nullptr;
    QPushButton* btAgain = nullptr;
    QPushButton* btTermina = nullptr;

private:
    void buildControls();
    // The tree anew in the editor, item index current.
    void FillTree(int index);
    // After a change: the tree anew in the editor, the log window and the
    // status display.
    void Refresh(int index);
    void Search(int from);
    void btInserisceClick();
    void btCancellaClick();
    void btModificaClick();
    void btFindClick();
    void btAgainClick();

    tNet& fRoot;
    std::vector<QTreeWidgetItem*> fItems;
    bool fVantaChanged = false;
};

// The text searched for last, kept for the whole run.
QString& StructureSearchText();

// The main window's structure editing command, once the right was granted:
// the editor while acquisition is stopped, then the tree written to the
// structure file. A failed write leaves the old file and the edited tree in
// memory; the operator was told and can write it again by closing the editor
// once more. False when the editor did not open or the file was not written.
bool OpenStructureEditor(QWidget* parent = nullptr);
