/*
 * Builds the modal configuration window of one terminal, with a read-only number, address and
 * model and editors for badge digits, causes, relay seconds and the welcome text. Every control
 * carries an object name, and WindowTexts uses that name as its catalogue key for captions and
 * hints. The names must therefore match the catalogue. Settings() lays the editors' values over
 * the constructor's copy, so address, model, parent and fileDue pass through unchanged.
 */
#include "rv_config_form.h"

#include "window_texts.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QVBoxLayout>

namespace mirto {
namespace {

// Returns the same pointer so a widget can be created, named and passed on in one expression.
template <typename Widget>
Widget* named(Widget* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QLineEdit* shown(const QString& value, const char* name)
{
    auto* edit = named(new QLineEdit(value), name);
    edit->setReadOnly(true);
    return edit;
}

} // namespace

TRvConfigForm::TRvConfigForm(const QString& folder, int number, const QString& description,
                             const TerminalSettings& settings, QWidget* parent)
    : QDialog(parent), fSettings(settings)
{
    setObjectName(QStringLiteral("RvConfigForm"));
    setModal(true);
    auto* form = new QFormLayout;
    // Labels are created without text; Translate fills them by labelName later, and the buddy
    // links the label's mnemonic to its field.
    const auto row = [this, form](const char* labelName, QWidget* field) {
        auto* label = named(new QLabel(this), labelName);
        label->setBuddy(field);
        form->addRow(label, field);
    };
    // Shows "12 Entrance" for number 12 with a description, or just "12" without one.
    row("lNumber", shown(description.isEmpty() ? QString::number(number)
                                               : QStringLiteral("%1 %2").arg(number).arg(description),
                         "eNumber"));
    row("lAddress", shown(QString::number(settings.address), "eAddress"));
    row("lModel", shown(QString::number(settings.model), "eModel"));
    seBadgeDigits = named(new QSpinBox, "seBadgeDigits");
    seBadgeDigits->setRange(TerminalSettings::kMinBadgeDigits, TerminalSettings::kMaxBadgeDigits);
    seBadgeDigits->setValue(settings.badgeDigits);
    row("lBadgeDigits", seBadgeDigits);
    cbCauses = named(new QCheckBox, "cbCauses");
    cbCauses->setChecked(settings.causes);
    // The checkbox has no separate label; its own text, looked up under "cbCauses", is its
    // caption.
    form->addRow(cbCauses);
    seRelaySeconds = named(new QSpinBox, "seRelaySeconds");
    seRelaySeconds->setRange(0, TerminalSettings::kMaxRelaySeconds);
    seRelaySeconds->setValue(settings.relaySeconds);
    row("lRelaySeconds", seRelaySeconds);
    eWelcome = named(new QLineEdit(settings.welcome), "eWelcome");
    eWelcome->setMaxLength(TerminalSettings::kMaxWelcome);
    // The settings file holds it as one line; quotes around it would be lost.
    eWelcome->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[^\"'\\x00-\\x1f\\x7f]*")), eWelcome));
    row("lWelcome", eWelcome);

    auto* buttons = new QDialogButtonBox;
    auto* ok = named(buttons->addButton(QDialogButtonBox::Ok), "btOk");
    auto* cancel = named(buttons->addButton(QDialogButtonBox::Cancel), "btCancel");
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    // Translate must run after every control exists so findChildren reaches them all, and before
    // the title line, which appends the number to the catalogue title, e.g. " - 12"; the reverse
    // order would lose the number.
    WindowTexts(folder, this).Translate(this);
    setWindowTitle(windowTitle() + QStringLiteral(" - %1").arg(number));
}

TerminalSettings TRvConfigForm::Settings() const
{
    // Starting from the stored copy keeps the fields this window does not edit.
    TerminalSettings s = fSettings;
    s.badgeDigits = seBadgeDigits->value();
    s.causes = cbCauses->isChecked();
    s.relaySeconds = seRelaySeconds->value();
    // The validator lets spaces through, so leading and trailing blanks are trimmed here.
    s.welcome = eWelcome->text().trimmed();
    return s;
}

} // namespace mirto
