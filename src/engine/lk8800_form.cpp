/*
 * Qt dialogs for a network card and its lines, and the tCardWindows implementation that opens
 * them. TCardDialog builds the shared id, description and number-list rows; on OK it calls the
 * subclass's Store. Store checks each field in turn and throws through Refuse on the first bad
 * one, and btOkClick shows that message and keeps the dialog open. The element's fields are
 * written only after every check has passed, so a refused OK leaves the element as it was.
 * InstallCardForms puts tCardForms in place, replacing whatever windows were installed before.
 */
#include "engine/lk8800_form.h"

#include "config/input_checks.h"
#include "config/line_edit_field_form.h"
#include "config/messages.h"
#include "engine/line.h"
#include "engine/lk8800.h"
#include "log/translate_form.h"
#include "model/net.h"
#include "platform/operator_service.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <limits>

namespace {

constexpr int kIdLength = 8;
constexpr int kDescrLength = 80;
constexpr int kHighestId = std::numeric_limits<int32_t>::max() - 1;

template <typename T>
T* named(T* object, const char* name)
{
    object->setObjectName(QString::fromLatin1(name));
    return object;
}

// Lets the input checks read and focus the entry chosen in a list.
class ComboField : public InputField {
public:
    explicit ComboField(QComboBox& combo) : fCombo(combo) {}
    // No selection reads as empty text, so the input checks see a list left without a choice as an
    // empty field.
    QString text() const override { return fCombo.currentIndex() < 0 ? QString() : fCombo.currentText(); }
    void focus() override { fCombo.setFocus(Qt::OtherFocusReason); }

private:
    QComboBox& fCombo;
};

// Focuses the field before raising, so the operator lands on it when the message is shown; control
// never comes back from here.
[[noreturn]] void Refuse(InputField& field, const char* key)
{
    field.focus();
    RaiseMsg(QString::fromLatin1(key));
}

void FillNumbers(QComboBox& list, int last, int current)
{
    for (int n = 0; n <= last; ++n)
        list.addItem(QString::number(n));
    // A current number outside 0..last leaves nothing selected: FillNumbers(list, 3, 5) adds 0 to
    // 3 and selects none.
    list.setCurrentIndex(current >= 0 && current <= last ? current : -1);
}

// The number typed, refused when another element than self has it.
int32_t CheckId(QLineEdit& edit, int lowest, const tElement* self)
{
    LineEditField field(edit);
    const int32_t id = CheckFieldInt(field, lowest, kHighestId);
    // Without a loaded net no id counts as taken.
    const tElement* other = NetRoot() ? NetRoot()->FindById(id) : nullptr;
    // Comparing with self lets an element keep its own id; a new line passes nullptr, so any
    // existing element with that id refuses it.
    if (other && other != self)
        Refuse(field, "IdUsed");
    return id;
}

// The description without surrounding blanks, written back; quotes would end
// it early in the structure file.
QString CheckDescr(QLineEdit& edit)
{
    // Written back first, so the field shows exactly what gets stored.
    edit.setText(edit.text().trimmed());
    LineEditField field(edit);
    if (HasQuote(edit.text()))
        Refuse(field, "NotAlpha");
    return edit.text();
}

class tCardForms final : public tCardWindows {
public:
    // The dialogs live on the stack and run modally; exec returns once OK or Cancel closes them.
    bool EditDevice(tLk8800& network) override { return TLk8800Form(network).exec() == QDialog::Accepted; }
    std::unique_ptr<tLine> InsertLine(tElement& network) override
    {
        TLineForm form(network, nullptr);
        // The caller takes ownership of the line Store made; a cancelled dialog yields nullptr.
        return form.exec() == QDialog::Accepted ? form.TakeLine() : nullptr;
    }
    bool EditLine(tElement& network, tLine& line) override
    {
        return TLineForm(network, &line).exec() == QDialog::Accepted;
    }
};

} // namespace

TCardDialog::TCardDialog(const char* name, const char* listLabel, const char* listName, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QString::fromLatin1(name));
    eId = named(new QLineEdit(this), "eId");
    eDescr = named(new QLineEdit(this), "eDescr");
    fList = named(new QComboBox(this), listName);
    btOk = named(new QPushButton(this), "btOk");
    btCancel = named(new QPushButton(this), "btCancel");
    eId->setMaxLength(kIdLength);
    eDescr->setMaxLength(kDescrLength);
    btOk->setDefault(true);
    auto* grid = new QGridLayout;
    const std::pair<const char*, QWidget*> rows[] = {{"lbId", eId}, {"lbDescr", eDescr}, {listLabel, fList}};
    int row = 0;
    // Each label is the buddy of its field, so a shortcut in the label's translated text focuses
    // that field.
    for (const auto& [label, field] : rows) {
        auto* text = named(new QLabel(this), label);
        text->setBuddy(field);
        grid->addWidget(text, row, 0);
        grid->addWidget(field, row++, 1);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btOk);
    buttons->addWidget(btCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    connect(btOk, &QPushButton::clicked, this, &TCardDialog::btOkClick);
    // Cancel closes the dialog without running Store, so nothing is checked or changed.
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TCardDialog::btOkClick()
{
    try {
        Store();
        accept();
    } catch (const tMsgError& error) {
        // Only tMsgError is caught here: the dialog stays open, with the focus on the refused
        // field.
        Operator().ShowMessage(error.Text());
    }
}

TLk8800Form::TLk8800Form(tLk8800& network, QWidget* parent)
    : TCardDialog("Lk8800Form", "lbPort", "cbPort", parent), cbPort(fList), fNetwork(network)
{
    // The window's section is its class's: the whole window exists by now.
    AttachLabeler(this);
    eId->setText(QString::number(network.fId));
    eDescr->setText(network.fDescr);
    // Card numbers 0..3, the same range LoadKeys accepts.
    FillNumbers(*cbPort, 3, network.fPortNo);
}

void TLk8800Form::Store()
{
    const int32_t id = CheckId(*eId, 1, &fNetwork);
    const QString descr = CheckDescr(*eDescr);
    ComboField portField(*cbPort);
    const int card = CheckFieldInt(portField, 0, 3);
    // Two networks may not share a card; the network being edited keeps its own.
    const tElement* other = NetRoot() ? NetRoot()->FindLk8800(card) : nullptr;
    if (other && other != &fNetwork)
        Refuse(portField, "IndUsed");
    fNetwork.fId = id;
    fNetwork.fDescr = descr;
    fNetwork.fPortNo = card;
}

TLineForm::TLineForm(tElement& network, tLine* line, QWidget* parent)
    : TCardDialog("LineForm", "lbLine", "cbLine", parent), cbLine(fList), fNetwork(network), fLine(line)
{
    AttachLabeler(this);
    const int limit = network.GetLineLimit();
    if (line) {
        eId->setText(QString::number(line->fId));
        eDescr->setText(line->fDescr);
        FillNumbers(*cbLine, limit, line->fLineNo);
        return;
    }
    // A new line proposes the id after the highest one in the whole net.
    eId->setText(QString::number((NetRoot() ? NetRoot()->GetMaxId() : 0) + 1));
    const int highest = network.GetMaxLineNumber();
    // Proposes the number after the highest line; at the limit it falls back to the highest
    // itself, which is taken. With limit 5 and lines up to 3, 4 is offered; with a line at 5, 5 is
    // offered again and the check refuses it unless another number is chosen.
    FillNumbers(*cbLine, limit, highest + 1 > limit ? highest : highest + 1);
}

TLineForm::~TLineForm() = default;

std::unique_ptr<tLine> TLineForm::TakeLine()
{
    return std::move(fMade);
}

void TLineForm::Store()
{
    // Line ids may go negative down to -kHighestId, unlike the card's, whose lowest is 1; fLine is
    // nullptr when inserting.
    const int32_t id = CheckId(*eId, -kHighestId, fLine);
    const QString descr = CheckDescr(*eDescr);
    ComboField lineField(*cbLine);
    const int lineNo = CheckFieldInt(lineField, 0, fNetwork.GetLineLimit());
    // Another line that already holds the number refuses it; the line being edited may keep its
    // own.
    const tElement* other = fNetwork.FindLine(lineNo);
    if (other && other != fLine)
        Refuse(lineField, "LineUsed");
    tLine* line = fLine;
    if (!line) {
        // Made only after every check passed, with the network as parent; the caller picks it up
        // through TakeLine.
        fMade = std::make_unique<tLine>(&fNetwork, id, descr, QStringLiteral("LINE"));
        line = fMade.get();
    }
    line->fId = id;
    line->fDescr = descr;
    line->fLineNo = lineNo;
}

void InstallCardForms()
{
    InstallCardWindows(std::make_unique<tCardForms>());
}
