/*
 * Builds the modem options dialog: a tone/pulse radio group, the init string with a button that
 * loads it from a file, and three integer fields, all filled from the options passed in. OK checks
 * the integers and only then writes all five values back into that same options object before
 * accepting. Cancel rejects and leaves the object untouched. EditModemOptions runs the dialog
 * modally around a caller's options.
 */
#include "remote/modem_options_form.h"

#include "config/input_checks.h"
#include "config/labeler.h"
#include "config/line_edit_field_form.h"
#include "config/messages.h"
#include "log/translate_form.h"
#include "platform/operator_service.h"
#include "platform/program_folder.h"

#include <QButtonGroup>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// The texts of the two choices are the catalogue keys that translation replaces.
constexpr int kTone = 0;
constexpr int kPulse = 1;

template <typename T>
T* named(T* object, const char* name)
{
    object->setObjectName(QString::fromLatin1(name));
    return object;
}

// Finds the QButtonGroup created with the group box as its parent; the constructor makes exactly
// one, so the first direct child found is it.
QButtonGroup* buttonsOf(const QGroupBox* group)
{
    return group->findChild<QButtonGroup*>(QString(), Qt::FindDirectChildrenOnly);
}

} // namespace

TModemOptionsForm::TModemOptionsForm(tModemOptions& options, QWidget* parent) : QDialog(parent), fOptions(options)
{
    setObjectName(QStringLiteral("ModemOptionsForm"));

    rgDial = named(new QGroupBox(this), "rgDial");
    auto* dialLayout = new QVBoxLayout(rgDial);
    auto* dialButtons = new QButtonGroup(rgDial);
    // Each button's id is the group's size before it is added, so "Toni" gets 0 and "Impulsi" 1,
    // matching kTone and kPulse; this list's order must stay in step with those constants.
    for (const char* key : {"Toni", "Impulsi"}) {
        auto* radio = new QRadioButton(QString::fromLatin1(key), rgDial);
        dialButtons->addButton(radio, dialButtons->buttons().size());
        dialLayout->addWidget(radio);
    }
    lbInitString = named(new QLabel(this), "lbInitString");
    eInitString = named(new QLineEdit(this), "eInitString");
    btLoad = named(new QPushButton(this), "btLoad");
    lbRetries = named(new QLabel(this), "lbRetries");
    eRetries = named(new QLineEdit(this), "eRetries");
    lbTimeout = named(new QLabel(this), "lbTimeout");
    eTimeout = named(new QLineEdit(this), "eTimeout");
    lbInterval = named(new QLabel(this), "lbInterval");
    eInterval = named(new QLineEdit(this), "eInterval");
    lbInitString->setBuddy(eInitString);
    lbRetries->setBuddy(eRetries);
    lbTimeout->setBuddy(eTimeout);
    lbInterval->setBuddy(eInterval);
    OKBtn = named(new QPushButton(this), "OKBtn");
    OKBtn->setDefault(true);
    CancelBtn = named(new QPushButton(this), "CancelBtn");

    auto* grid = new QGridLayout;
    grid->addWidget(lbInitString, 0, 0);
    grid->addWidget(eInitString, 0, 1);
    grid->addWidget(btLoad, 0, 2);
    grid->addWidget(lbRetries, 1, 0);
    grid->addWidget(eRetries, 1, 1);
    grid->addWidget(lbTimeout, 2, 0);
    grid->addWidget(eTimeout, 2, 1);
    grid->addWidget(lbInterval, 3, 0);
    grid->addWidget(eInterval, 3, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(rgDial);
    layout->addLayout(grid);
    layout->addLayout(buttons);

    chooseFile = [this](const QString& folder, const QString& filter) {
        return QFileDialog::getOpenFileName(this, QString(), folder, filter);
    };
    connect(btLoad, &QPushButton::clicked, this, &TModemOptionsForm::btLoadClick);
    connect(OKBtn, &QPushButton::clicked, this, &TModemOptionsForm::OKBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

    buttonsOf(rgDial)->button(options.tone ? kTone : kPulse)->setChecked(true);
    eInitString->setText(options.initString);
    eRetries->setText(QString::number(options.retries));
    eTimeout->setText(QString::number(options.connectTimeout));
    eInterval->setText(QString::number(options.retryInterval));
    AttachLabeler(this);
}

bool TModemOptionsForm::ToneChosen() const
{
    // Anything but pulse counts as tone, including checkedId -1 when no button is checked.
    return buttonsOf(rgDial)->checkedId() != kPulse;
}

void TModemOptionsForm::btLoadClick()
{
    const Tlabeler* labeler = findChild<Tlabeler*>();
    // Without a Tlabeler child the catalogue key itself becomes the filter's name, giving
    // "TextFiles (*.txt)".
    const QString filter = (labeler ? labeler->LMsgS(WindowSection(this), QStringLiteral("TextFiles"))
                                    : QStringLiteral("TextFiles")) +
                           QStringLiteral(" (*.txt)");
    const QString path = chooseFile(platform::InProgramFolder(QStringLiteral("modem")), filter);
    // A cancelled choice or a file that cannot be opened leaves the field as it was.
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    // Only the first line is read, decoded in the local 8-bit encoding and trimmed of surrounding
    // whitespace, its line end included.
    eInitString->setText(QString::fromLocal8Bit(file.readLine()).trimmed());
}

void TModemOptionsForm::OKBtnClick()
{
    // The fields are checked in order: retries 1..9, timeout 30..65, interval 5..3600. The first
    // one out of range throws, its message is shown and the dialog stays open.
    try {
        LineEditField retries(*eRetries);
        const int32_t retryCount = CheckFieldInt(retries, 1, 9);
        LineEditField timeout(*eTimeout);
        const int32_t connectTimeout = CheckFieldInt(timeout, 30, 65);
        LineEditField interval(*eInterval);
        const int32_t retryInterval = CheckFieldInt(interval, 5, 3600);
        // Written only after all three checks passed, in the member order of tModemOptions; the
        // init string is taken unchecked.
        fOptions = {ToneChosen(), eInitString->text(), retryCount, connectTimeout, retryInterval};
        accept();
    } catch (const tMsgError& error) {
        Operator().ShowMessage(error.Text());
    }
}

bool EditModemOptions(tModemOptions& options, QWidget* parent)
{
    // OKBtnClick writes options before accept, so a true return means options now hold the
    // dialog's values.
    TModemOptionsForm form(options, parent);
    return form.exec() == QDialog::Accepted;
}
