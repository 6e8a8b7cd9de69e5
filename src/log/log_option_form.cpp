/*
 * Builds a modal dialog with one four-entry radio group for each log destination: file, screen and
 * circular log. The button ids 0..3 are the threshold values. The constructor checks the entries
 * from the current options under the log lock and then translates the window. OK writes the chosen
 * ids back under the same lock, saves the options file and closes the dialog. Cancel only rejects.
 */
#include "log/log_option_form.h"

#include "config/files.h"
#include "config/messages.h"
#include "config/options.h"
#include "log/event_log.h"
#include "log/translate_form.h"

#include <QButtonGroup>
#include <QDesktopServices>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// The entries' texts are the catalogue keys that translation replaces.
const char* const kLevelKeys[] = {"Nulla", "Errori", "Sintesi", "Dettaglio"};

QGroupBox* levelGroup(QWidget* owner, const char* name)
{
    auto* group = new QGroupBox(owner);
    group->setObjectName(QString::fromLatin1(name));
    auto* layout = new QVBoxLayout(group);
    // The button group is a child of the box, so buttonsOf finds it among the box's direct
    // children; ids follow kLevelKeys order, 0 for "Nulla" up to 3 for "Dettaglio".
    auto* buttons = new QButtonGroup(group);
    int id = 0;
    for (const char* key : kLevelKeys) {
        // The radios stay unnamed so that translation reads their texts as catalogue keys.
        auto* radio = new QRadioButton(QString::fromLatin1(key), group);
        buttons->addButton(radio, id++);
        layout->addWidget(radio);
    }
    return group;
}

QButtonGroup* buttonsOf(const QGroupBox* group)
{
    return group->findChild<QButtonGroup*>(QString(), Qt::FindDirectChildrenOnly);
}

} // namespace

TLogOptionForm::TLogOptionForm(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("LogOptionForm"));
    rbLogFile = levelGroup(this, "rbLogFile");
    rbLogVideo = levelGroup(this, "rbLogVideo");
    rbLogToCircular = levelGroup(this, "rbLogToCircular");
    OKBtn = new QPushButton(this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    HelpBtn = new QPushButton(this);
    HelpBtn->setObjectName(QStringLiteral("HelpBtn"));

    auto* groups = new QHBoxLayout;
    groups->addWidget(rbLogFile);
    groups->addWidget(rbLogVideo);
    groups->addWidget(rbLogToCircular);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    buttons->addWidget(HelpBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(groups);
    layout->addLayout(buttons);

    connect(OKBtn, &QPushButton::clicked, this, &TLogOptionForm::OKBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(HelpBtn, &QPushButton::clicked, this, &TLogOptionForm::HelpBtnClick);

    {
        QMutexLocker lock(&LogLock());
        SetItemIndex(rbLogFile, Options().LogToFileLevel);
        SetItemIndex(rbLogVideo, Options().LogToScreenLevel);
        SetItemIndex(rbLogToCircular, Options().LogToCircularLevel);
    }
    // Translation runs after every named component exists, so each one gets its caption.
    AttachLabeler(this);
}

int TLogOptionForm::ItemIndex(const QGroupBox* group)
{
    // checkedId is -1 while no entry is checked; that reads as 0, nothing logged.
    return std::max(0, buttonsOf(group)->checkedId());
}

void TLogOptionForm::SetItemIndex(QGroupBox* group, int index)
{
    // A stored value out of range is clamped, e.g. 7 checks entry 3 and -2 checks entry 0.
    if (QAbstractButton* button = buttonsOf(group)->button(std::clamp(index, 0, 3)))
        button->setChecked(true);
}

void TLogOptionForm::OKBtnClick()
{
    {
        // Worker threads read the thresholds under the log lock.
        QMutexLocker lock(&LogLock());
        Options().LogToFileLevel = static_cast<uint8_t>(ItemIndex(rbLogFile));
        Options().LogToScreenLevel = static_cast<uint8_t>(ItemIndex(rbLogVideo));
        Options().LogToCircularLevel = static_cast<uint8_t>(ItemIndex(rbLogToCircular));
    }
    // The file is written only after the new thresholds are in force.
    WriteOptions();
    accept();
}

void TLogOptionForm::HelpBtnClick()
{
    // The manual opens with the system's default handler for the file.
    QDesktopServices::openUrl(QUrl::fromLocalFile(ManualFileName()));
}

void ShowLogOptions(QWidget* parent)
{
    // The dialog lives on the stack for its modal run; exec returns once OK or Cancel closes it.
    TLogOptionForm form(parent);
    form.exec();
}
