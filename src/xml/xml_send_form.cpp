/*
 * Implements the dialog that lists terminals and sends configurations to the selected ones. The
 * list comes from SendListLines over the net root and is sorted by a column kept in a file-scope
 * variable, along with the search text. Send passes the text of the selected rows to fSend; its
 * progress signal drives the bar and label, and its finished signal refills the list. While a send
 * runs, every button except Cancel is disabled, and closing or rejecting the window is refused.
 */
#include "xml/xml_send_form.h"

#include "config/messages.h"
#include "log/translate_form.h"
#include "model/net.h"
#include "platform/operator_service.h"
#include "xml/dialog_parts_form.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Process-wide, as the operator expects them back at the next search.
tSendListColumn sortColumn = tSendListColumn::Number;
QString searchText;

} // namespace

TXmlSendForm::TXmlSendForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("XmlSendForm"));
    buildControls();
    AttachLabeler(this);
    // The sort column is reset at every opening, so only the search text carries over from one
    // opening to the next.
    sortColumn = tSendListColumn::Number;
    fillList();
    setSending(false);
}

void TXmlSendForm::buildControls()
{
    auto* layout = new QVBoxLayout(this);
    auto* header = new QHBoxLayout;
    hdId = Named(new QPushButton(this), "hdId");
    hdDescr = Named(new QPushButton(this), "hdDescr");
    hdDate = Named(new QPushButton(this), "hdDate");
    for (QPushButton* column : {hdId, hdDescr, hdDate}) {
        column->setFlat(true);
        header->addWidget(column);
    }
    header->setStretch(1, 4);
    header->setStretch(2, 2);
    layout->addLayout(header);
    lbTerminals = Named(new QListWidget(this), "lbTerminals");
    // In MultiSelection mode each click toggles its row without Ctrl, which lets the operator mark
    // scattered terminals.
    lbTerminals->setSelectionMode(QAbstractItemView::MultiSelection);
    lbTerminals->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    layout->addWidget(lbTerminals);

    auto* progress = new QHBoxLayout;
    lbProgress = Named(new QLabel(this), "lbProgress");
    pbSend = Named(new QProgressBar(this), "pbSend");
    btAnnulla = Named(new QPushButton(this), "btAnnulla");
    progress->addWidget(lbProgress, 2);
    progress->addWidget(pbSend, 1);
    progress->addWidget(btAnnulla);
    layout->addLayout(progress);

    auto* buttons = new QHBoxLayout;
    btTutti = Named(new QPushButton(this), "btTutti");
    btNessuno = Named(new QPushButton(this), "btNessuno");
    btPulisce = Named(new QPushButton(this), "btPulisce");
    btCerca = Named(new QPushButton(this), "btCerca");
    btCercaAncora = Named(new QPushButton(this), "btCercaAncora");
    btInvia = Named(new QPushButton(this), "btInvia");
    btEsce = Named(new QPushButton(this), "btEsce");
    for (QPushButton* button : {btTutti, btNessuno, btPulisce, btCerca, btCercaAncora})
        buttons->addWidget(button);
    buttons->addStretch();
    buttons->addWidget(btInvia);
    buttons->addWidget(btEsce);
    layout->addLayout(buttons);

    connect(hdId, &QPushButton::clicked, this, [this] { sortBy(tSendListColumn::Number); });
    connect(hdDescr, &QPushButton::clicked, this, [this] { sortBy(tSendListColumn::Description); });
    connect(hdDate, &QPushButton::clicked, this, [this] { sortBy(tSendListColumn::Date); });
    connect(btTutti, &QPushButton::clicked, this, &TXmlSendForm::btTuttiClick);
    connect(btNessuno, &QPushButton::clicked, this, &TXmlSendForm::btNessunoClick);
    connect(btPulisce, &QPushButton::clicked, this, &TXmlSendForm::btPulisceClick);
    connect(btInvia, &QPushButton::clicked, this, &TXmlSendForm::btInviaClick);
    connect(btEsce, &QPushButton::clicked, this, &QDialog::reject);
    connect(btCerca, &QPushButton::clicked, this, &TXmlSendForm::btCercaClick);
    connect(btCercaAncora, &QPushButton::clicked, this, &TXmlSendForm::btCercaAncoraClick);
    // Cancel talks to fSend directly, because every other button is disabled while sending.
    connect(btAnnulla, &QPushButton::clicked, &fSend, &tConfigurationSend::Cancel);
    connect(&fSend, &tConfigurationSend::progress, this, [this](int n, int total, const QString& description) {
        pbSend->setRange(0, total);
        // The bar shows n - 1 of total: at n = 3 and total = 10 it stands at 2 while the label
        // reads 3/10.
        pbSend->setValue(n - 1);
        lbProgress->setText(QStringLiteral("%1/%2 %3").arg(n).arg(total).arg(description));
    });
    connect(&fSend, &tConfigurationSend::finished, this, &TXmlSendForm::sendFinished);
}

void TXmlSendForm::fillList()
{
    // With no net root the list is empty. fLines keeps the same order as the widget's rows, so an
    // index returned by FindInSendList is also a row number.
    fLines = NetRoot() ? SendListLines(*NetRoot()) : QStringList();
    SortSendList(fLines, sortColumn);
    lbTerminals->clear();
    lbTerminals->addItems(fLines);
}

void TXmlSendForm::sortBy(tSendListColumn column)
{
    sortColumn = column;
    fillList();
}

void TXmlSendForm::btTuttiClick()
{
    lbTerminals->selectAll();
}

void TXmlSendForm::btNessunoClick()
{
    lbTerminals->clearSelection();
}

void TXmlSendForm::btPulisceClick()
{
    // The message and the refill happen even when there is no net root and nothing was cleaned.
    if (NetRoot())
        CleanConfigDates(*NetRoot());
    ShowMsg(QStringLiteral("IniRebuilt"));
    fillList();
}

void TXmlSendForm::btInviaClick()
{
    QStringList marked;
    // The row texts, not their indices, are handed on, so a later refill cannot shift what is
    // sent.
    for (int row = 0; row < lbTerminals->count(); ++row) {
        if (lbTerminals->item(row)->isSelected())
            marked << lbTerminals->item(row)->text();
    }
    if (marked.isEmpty()) {
        ShowMsg(QStringLiteral("NoTermSelected"));
        return;
    }
    // Disabling comes before Start, so even a finished signal emitted inside Start leaves the
    // buttons enabled in the end.
    setSending(true);
    fSend.Start(marked);
}

void TXmlSendForm::sendFinished()
{
    // Refilling rebuilds the rows, which drops the operator's selection.
    fillList();
    setSending(false);
    ShowMsg(QStringLiteral("SendEnded"));
}

void TXmlSendForm::setSending(bool sending)
{
    for (QPushButton* button : {btTutti, btNessuno, btPulisce, btInvia, btEsce, btCerca, btCercaAncora, hdId,
                                hdDescr, hdDate})
        button->setEnabled(!sending);
    lbProgress->setVisible(sending);
    pbSend->setVisible(sending);
    btAnnulla->setVisible(sending);
    // Clearing here means the next send does not briefly show the last description.
    if (!sending)
        lbProgress->clear();
}

void TXmlSendForm::btCercaClick()
{
    bool ok = false;
    // The previous search text is offered again; Cancel keeps it and leaves the selection as it
    // was.
    const QString text =
        QInputDialog::getText(this, Msg("searchstring"), Msg("String"), QLineEdit::Normal, searchText, &ok);
    if (!ok)
        return;
    searchText = text;
    search(0);
}

void TXmlSendForm::btCercaAncoraClick()
{
    // currentRow is -1 when no row is current, so the search then starts from row 0.
    search(lbTerminals->currentRow() + 1);
}

void TXmlSendForm::search(int from)
{
    // The selection is cleared even when nothing is found. A match becomes the current row and the
    // only selected one.
    lbTerminals->clearSelection();
    const int found = FindInSendList(fLines, searchText, from);
    if (found >= 0) {
        lbTerminals->setCurrentRow(found, QItemSelectionModel::SelectCurrent);
        lbTerminals->setFocus();
    }
}

// The window stays while an upload runs: Cancel stops the sending first.
void TXmlSendForm::closeEvent(QCloseEvent* event)
{
    if (fSend.Running())
        event->ignore();
    else
        QDialog::closeEvent(event);
}

// Both the Exit button and Esc arrive here, and both do nothing while a send runs.
void TXmlSendForm::reject()
{
    if (!fSend.Running())
        QDialog::reject();
}

void ShowXmlSend(QWidget* parent)
{
    TXmlSendForm form(parent);
    form.exec();
}
