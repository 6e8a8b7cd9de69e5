/*
 * Runs the installation window and the shared step that configures one terminal. ConfigureTerminal
 * shows a TRvConfigForm and, once confirmed, saves the edited settings with fileDue set.
 * TRvSetupForm lists fTerminals in a tree whose rows follow the vector's order, so a row index
 * picks the terminal. Fill rebuilds the rows from the stored settings and the status callback at
 * construction, after a confirmed configure and after writing files.
 */
#include "rv_setup_form.h"

#include "rv_config_form.h"
#include "window_texts.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace mirto {

// settings is taken by value so it can be replaced by the window's result; false on cancel, which
// stores nothing, or on a failed save.
bool ConfigureTerminal(const QString& folder, const InstalledTerminal& terminal, TerminalSettings settings,
                       QWidget* parent)
{
    TRvConfigForm form(folder, terminal.number, terminal.description, settings, parent);
    if (form.exec() != QDialog::Accepted)
        return false;
    settings = form.Settings();
    // Any confirmed window, even one with no change, makes the terminal's file due again.
    settings.fileDue = true;
    return settings.Save(folder, terminal.number);
}

TRvSetupForm::TRvSetupForm(const QString& folder, std::vector<InstalledTerminal> terminals,
                           std::function<QString(int)> status, QWidget* parent)
    : QDialog(parent), fFolder(folder), fTerminals(std::move(terminals)), fStatus(std::move(status))
{
    setObjectName(QStringLiteral("RvSetupForm"));
    setModal(true);
    auto* title = new QLabel(this);
    title->setObjectName(QStringLiteral("lTerminals"));
    tvTerminals = new QTreeWidget(this);
    tvTerminals->setObjectName(QStringLiteral("tvTerminals"));
    tvTerminals->setRootIsDecorated(false);
    tvTerminals->setSelectionMode(QAbstractItemView::SingleSelection);
    title->setBuddy(tvTerminals);

    auto* buttons = new QDialogButtonBox;
    // The action buttons start with empty text; Translate names them from the catalogue by object
    // name.
    auto* configure = buttons->addButton(QString(), QDialogButtonBox::ActionRole);
    configure->setObjectName(QStringLiteral("btConfigure"));
    auto* write = buttons->addButton(QString(), QDialogButtonBox::ActionRole);
    write->setObjectName(QStringLiteral("btWriteFiles"));
    auto* close = buttons->addButton(QDialogButtonBox::Close);
    close->setObjectName(QStringLiteral("btClose"));
    connect(configure, &QPushButton::clicked, this, &TRvSetupForm::ConfigureCurrent);
    connect(tvTerminals, &QTreeWidget::itemDoubleClicked, this, &TRvSetupForm::ConfigureCurrent);
    connect(write, &QPushButton::clicked, this, &TRvSetupForm::WriteFiles);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(tvTerminals);
    layout->addWidget(buttons);

    // The column headers come from the same catalogue section; they are set before Fill, and the
    // sections are sized to contents after it so the widths fit the rows.
    const WindowTexts texts(fFolder, this);
    texts.Translate(this);
    QStringList headers;
    for (const char* key : {"ColNumber", "ColKind", "ColAddress", "ColDescription", "ColStatus", "ColFile"})
        headers << texts.Text(QString::fromLatin1(key));
    tvTerminals->setHeaderLabels(headers);
    Fill();
    tvTerminals->header()->resizeSections(QHeaderView::ResizeToContents);
    resize(640, 360);
}

void TRvSetupForm::Fill()
{
    const WindowTexts texts(fFolder, this);
    // The current row is remembered across clear(); fTerminals is const, so the row count is the
    // same after refilling and the selection comes back.
    const int current = tvTerminals->currentIndex().row();
    tvTerminals->clear();
    for (const InstalledTerminal& t : fTerminals) {
        // Indexed by TerminalKind's value, Master 0, Remote 1, Head 2; this order must follow the
        // enum.
        static const char* const kKinds[] = {"KindMaster", "KindRemote", "KindHead"};
        const QString status = fStatus(t.number);
        // "0" is enabled, "1" error, "2" disabled; an empty or any other status is unknown.
        const char* statusKey = status == u"0" ? "StatusEnabled"
            : status == u"1"                   ? "StatusError"
            : status == u"2"                   ? "StatusDisabled"
                                               : "StatusUnknown";
        // Each fill reads every terminal's ini; a terminal never saved shows as due because the
        // defaults have fileDue true.
        const bool due = t.Settings(fFolder).fileDue;
        auto* item = new QTreeWidgetItem(
            tvTerminals, {QString::number(t.number), texts.Text(QString::fromLatin1(kKinds[static_cast<int>(t.kind)])),
                          QString::number(t.address), t.description, texts.Text(QString::fromLatin1(statusKey)),
                          texts.Text(due ? QStringLiteral("FileDue") : QStringLiteral("FileWritten"))});
        item->setData(0, Qt::UserRole, t.number);
    }
    if (current >= 0 && current < tvTerminals->topLevelItemCount())
        tvTerminals->setCurrentItem(tvTerminals->topLevelItem(current));
}

void TRvSetupForm::ConfigureCurrent()
{
    // One top-level item per terminal in vector order makes the row index the vector index; with
    // no current item the row is -1 and nothing happens.
    const int row = tvTerminals->currentIndex().row();
    if (row < 0 || row >= static_cast<int>(fTerminals.size()))
        return;
    const InstalledTerminal& terminal = fTerminals[static_cast<std::size_t>(row)];
    // A double-click lands here too; the clicked item argument is dropped and the current row
    // used. The list is refilled only after a confirmed save.
    if (ConfigureTerminal(fFolder, terminal, terminal.Settings(fFolder), this))
        Fill();
}

void TRvSetupForm::WriteFiles()
{
    // Only due files are written; the refill then shows those as written.
    WriteSettingsFiles(fFolder, fTerminals, false);
    Fill();
}

} // namespace mirto
