/*
 * Provides the general XML configuration dialog and a smaller dialog for its four timeouts.
 * TXmlConfigForm copies the options in force, fills its fields, and records the connection values
 * shown. On OK it checks each numeric field, asks for a second OK when a connection value differs
 * from the recorded one, and confirms a low port once; then it writes the options and closes. The
 * extra dialog edits the timers on a copy, and the general dialog takes that copy back only when
 * the extra dialog is accepted. As a result, timers reach the file only through the general OK.
 * Refused values arrive as tMsgError, which is shown while the dialog stays open.
 */
#include "xml/xml_config_form.h"

#include "config/input_checks.h"
#include "config/line_edit_field_form.h"
#include "config/messages.h"
#include "log/translate_form.h"
#include "platform/operator_service.h"
#include "xml/dialog_parts_form.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHostInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Ports at or below this value, 1024 included, need the operator's confirmation before they are
// stored.
constexpr int kHighestReservedPort = 1024;

// The edit is wrapped in a LineEditField so CheckFieldInt can test it against min..max. Callers
// catch tMsgError around it, so a refused value stops the whole OK.
int checked(QLineEdit* edit, int min, int max)
{
    LineEditField field(*edit);
    return CheckFieldInt(field, min, max);
}

} // namespace

TXmlExtraForm::TXmlExtraForm(const tXmlOptions& options, QWidget* parent) : QDialog(parent), fValues(options)
{
    setObjectName(QStringLiteral("XmlExtraForm"));
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    // The values are read in Timer1..Timer4 order, so eTimer[i] holds Timer(i+1); btOkClick writes
    // them back in the same order.
    const int values[] = {options.Timer1, options.Timer2, options.Timer3, options.Timer4};
    for (int i = 0; i < 4; ++i) {
        auto* label = Named(new QLabel(this), QStringLiteral("lbTimer%1").arg(i + 1));
        eTimer[i] = Named(new QLineEdit(QString::number(values[i]), this), QStringLiteral("eTimer%1").arg(i + 1));
        label->setBuddy(eTimer[i]);
        grid->addWidget(label, i, 0);
        grid->addWidget(eTimer[i], i, 1);
    }
    layout->addLayout(grid);
    layout->addLayout(OkCancelRow(this, btOk, btCancel));
    connect(btOk, &QPushButton::clicked, this, &TXmlExtraForm::btOkClick);
    AttachLabeler(this);
}

void TXmlExtraForm::btOkClick()
{
    try {
        // All four timers are checked into a local array before any is stored. A refused third
        // timer therefore leaves fValues unchanged and the dialog open.
        int timers[4];
        for (int i = 0; i < 4; ++i)
            timers[i] = checked(eTimer[i], 0, 65535);
        fValues.Timer1 = timers[0];
        fValues.Timer2 = timers[1];
        fValues.Timer3 = timers[2];
        fValues.Timer4 = timers[3];
        accept();
    } catch (const tMsgError& error) {
        Operator().ShowMessage(error.Text());
    }
}

// fOptions is a copy of the record in force at opening; changes made elsewhere afterwards are not
// seen here.
TXmlConfigForm::TXmlConfigForm(QWidget* parent) : QDialog(parent), fOptions(XmlOptions())
{
    setObjectName(QStringLiteral("XmlConfigForm"));
    buildControls();
    AttachLabeler(this);
    FormCreate();
}

void TXmlConfigForm::buildControls()
{
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    int row = 0;
    // Makes an edit called name and a label called "lb" plus name without its first letter, so
    // "ePrimario" gives "lbPrimario". Both go on the current row, with extra in column 2, and the
    // row advances. The order of calls therefore sets the order of rows.
    const auto field = [&](const char* name, QWidget* extra = nullptr) {
        auto* edit = Named(new QLineEdit(this), QString::fromLatin1(name));
        auto* label = Named(new QLabel(this), QStringLiteral("lb") + QString::fromLatin1(name + 1));
        label->setBuddy(edit);
        grid->addWidget(label, row, 0);
        grid->addWidget(edit, row, 1);
        if (extra)
            grid->addWidget(extra, row, 2);
        ++row;
        return edit;
    };
    btPrimario = Named(new QPushButton(this), QStringLiteral("btPrimario"));
    btSecondario = Named(new QPushButton(this), QStringLiteral("btSecondario"));
    ePrimario = field("ePrimario", btPrimario);
    eSecondario = field("eSecondario", btSecondario);
    eSystemId = field("eSystemId");
    eServizio = field("eServizio");
    // The checkbox has no label row of its own and takes a grid row alone, in column 1.
    cbCritto = Named(new QCheckBox(this), QStringLiteral("cbCritto"));
    grid->addWidget(cbCritto, row++, 1);
    eChiave = field("eChiave");
    eMaxConnections = field("eMaxConnections");
    ePollTimer1 = field("ePollTimer1");
    ePollTimer2 = field("ePollTimer2");
    eTimeoutUdp = field("eTimeoutUdp");
    layout->addLayout(grid);
    btAltre = Named(new QPushButton(this), QStringLiteral("btAltre"));
    layout->addWidget(btAltre, 0, Qt::AlignLeft);
    layout->addLayout(OkCancelRow(this, btOk, btCancel));
    connect(btPrimario, &QPushButton::clicked, this, [this] { currentAddressInto(ePrimario); });
    connect(btSecondario, &QPushButton::clicked, this, [this] { currentAddressInto(eSecondario); });
    connect(btAltre, &QPushButton::clicked, this, &TXmlConfigForm::btAltreClick);
    connect(btOk, &QPushButton::clicked, this, &TXmlConfigForm::btOkClick);
}

void TXmlConfigForm::FormCreate()
{
    ePrimario->setText(fOptions.indirizzoPrimario);
    eSecondario->setText(fOptions.indirizzoSecondario);
    eSystemId->setText(fOptions.SystemId);
    eServizio->setText(fOptions.Servizio);
    cbCritto->setChecked(fOptions.Critto);
    eChiave->setText(fOptions.Chiave);
    eMaxConnections->setText(QString::number(fOptions.MaxConnections));
    ePollTimer1->setText(QString::number(fOptions.PollTimer1));
    ePollTimer2->setText(QString::number(fOptions.PollTimer2));
    eTimeoutUdp->setText(QString::number(fOptions.TimeoutUdp));
    // This is taken after the fields are filled, so the first OK compares against what was shown
    // at opening, and an unchanged connection passes at once.
    fAccepted = shownConnection();
}

TXmlConfigForm::Connection TXmlConfigForm::shownConnection() const
{
    // Every text is trimmed except the key, so spaces added to the key count as a change.
    return {ePrimario->text().trimmed(), eSecondario->text().trimmed(), eSystemId->text().trimmed(),
            eServizio->text().trimmed(), cbCritto->isChecked(), eChiave->text()};
}

// The first IPv4 address of this computer's name.
void TXmlConfigForm::currentAddressInto(QLineEdit* edit)
{
    // The local host name is resolved with the blocking lookup. When it has no IPv4 address, the
    // edit keeps its text.
    for (const QHostAddress& address : QHostInfo::fromName(QHostInfo::localHostName()).addresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol) {
            edit->setText(address.toString());
            return;
        }
    }
}

void TXmlConfigForm::btAltreClick()
{
    // The extra dialog receives fOptions. Only its OK replaces fOptions, and then only the timers
    // differ; Cancel changes nothing.
    TXmlExtraForm extra(fOptions, this);
    if (extra.exec() == QDialog::Accepted)
        fOptions = extra.Values();
}

void TXmlConfigForm::btOkClick()
{
    try {
        // The port is checked first, so a refused port is reported before any connection warning.
        const int port = checked(eServizio, 1, 65535);
        const Connection connection = shownConnection();
        // A changed connection is recorded and the warning is thrown, so the dialog stays open. An
        // OK with the same values then passes. Example: changing the primary address from A to B
        // shows the four warning lines; the next OK proceeds; changing it again to C needs two OKs
        // once more.
        if (!(connection == fAccepted)) {
            fAccepted = connection;
            throw tMsgError(QStringList{Msg("Xmlwarn1"), Msg("Xmlwarn2"), Msg("Xmlwarn3"), Msg("Xmlwarn4")}.join(
                QStringLiteral("\r\n")));
        }
        // Starting from fOptions carries over the extra dialog's timers, and fields this dialog
        // never edits, such as TimeoutFiles and the test overrides.
        tXmlOptions options = fOptions;
        options.MaxConnections = checked(eMaxConnections, 1, 9999);
        options.PollTimer1 = checked(ePollTimer1, 0, 9999);
        options.PollTimer2 = checked(ePollTimer2, 0, 9999);
        options.TimeoutUdp = checked(eTimeoutUdp, 3, 30);
        // The question is asked at most once per opening of the dialog. Port 80 asks, while 1025
        // does not. Cancel puts focus on the port and returns without writing.
        if (port <= kHighestReservedPort && !fLowPortConfirmed) {
            if (!AskOkCancel(Msg("XmlService1") + QStringLiteral("\r\n") + Msg("XmlService2"))) {
                eServizio->setFocus();
                return;
            }
            fLowPortConfirmed = true;
        }
        options.indirizzoPrimario = connection.primary;
        options.indirizzoSecondario = connection.secondary;
        options.SystemId = connection.systemId;
        // The port is stored as the checked number rather than as the typed text.
        options.Servizio = QString::number(port);
        options.Critto = connection.cipher;
        options.Chiave = connection.key;
        // The comparison must come before WriteXmlOptions replaces the record in force; afterwards
        // the old limit would no longer be available.
        const bool limitChanged = options.MaxConnections != XmlOptions().MaxConnections;
        WriteXmlOptions(options);
        if (limitChanged)
            ShowMsg(QStringLiteral("Termpgm"));
        accept();
    } catch (const tMsgError& error) {
        Operator().ShowMessage(error.Text());
    }
}

// Modal; the form writes the options itself on OK, so the caller has nothing more to do.
void ShowXmlConfiguration(QWidget* parent)
{
    TXmlConfigForm form(parent);
    form.exec();
}
