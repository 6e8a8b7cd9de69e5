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
    QString text() const override { return fCombo.currentIndex() < 0 ? QString() : fCombo.currentText(); }
    void focus() override { fCombo.setFocus(Qt::OtherFocusReason); }

private:
    QComboBox& fCombo;
};

[[noreturn]] void Refuse(InputField& field, const char* key)
{
    field.focus();
    RaiseMsg(QString::fromLatin1(key));
}

// The fields every dialog here has, laid out with the page's own list and the
// buttons below.
struct Fields {
    QLineEdit* id;
    QLineEdit* descr;
    QComboBox* list;
    QPushButton* ok;
    QPushButton* cancel;
};

Fields BuildFields(QDialog& dialog, const char* listLabel, const char* listName)
{
    Fields f{named(new QLineEdit(&dialog), "eId"), named(new QLineEdit(&dialog), "eDescr"),
             named(new QComboBox(&dialog), listName), named(new QPushButton(&dialog), "btOk"),
             named(new QPushButton(&dialog), "btCancel")};
    f.id->setMaxLength(kIdLength);
    f.descr->setMaxLength(kDescrLength);
    f.ok->setDefault(true);
    auto* grid = new QGridLayout;
    const std::pair<const char*, QWidget*> rows[] = {{"lbId", f.id}, {"lbDescr", f.descr}, {listLabel, f.list}};
    int row = 0;
    for (const auto& [label, field] : rows) {
        auto* text = named(new QLabel(&dialog), label);
        text->setBuddy(field);
        grid->addWidget(text, row, 0);
        grid->addWidget(field, row++, 1);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(f.ok);
    buttons->addWidget(f.cancel);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    QObject::connect(f.cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    return f;
}

void FillNumbers(QComboBox& list, int last, int current)
{
    for (int n = 0; n <= last; ++n)
        list.addItem(QString::number(n));
    list.setCurrentIndex(current >= 0 && current <= last ? current : -1);
}

// The number typed, refused when another element than self has it.
int32_t CheckId(QLineEdit& edit, int lowest, const tElement* self)
{
    LineEditField field(edit);
    const int32_t id = CheckFieldInt(field, lowest, kHighestId);
    const tElement* other = NetRoot() ? NetRoot()->FindById(id) : nullptr;
    if (other && other != self)
        Refuse(field, "IdUsed");
    return id;
}

// The description without surrounding blanks, written back; quotes would end
// it early in the structure file.
QString CheckDescr(QLineEdit& edit)
{
    edit.setText(edit.text().trimmed());
    LineEditField field(edit);
    if (HasQuote(edit.text()))
        Refuse(field, "NotAlpha");
    return edit.text();
}

class tCardForms final : public tCardWindows {
public:
    bool EditDevice(tLk8800& network) override { return TLk8800Form(network).exec() == QDialog::Accepted; }
    std::unique_ptr<tLine> InsertLine(tElement& network) override
    {
        TLineForm form(network, nullptr);
        return form.exec() == QDialog::Accepted ? form.TakeLine() : nullptr;
    }
    bool EditLine(tElement& network, tLine& line) override
    {
        return TLineForm(network, &line).exec() == QDialog::Accepted;
    }
};

} // namespace

TLk8800Form::TLk8800Form(tLk8800& network, QWidget* parent) : QDialog(parent), fNetwork(network)
{
    setObjectName(QStringLiteral("Lk8800Form"));
    const Fields f = BuildFields(*this, "lbPort", "cbPort");
    eId = f.id;
    eDescr = f.descr;
    cbPort = f.list;
    btOk = f.ok;
    btCancel = f.cancel;
    connect(btOk, &QPushButton::clicked, this, &TLk8800Form::btOkClick);
    AttachLabeler(this);
    eId->setText(QString::number(network.fId));
    eDescr->setText(network.fDescr);
    FillNumbers(*cbPort, 3, network.fPortNo);
}

void TLk8800Form::btOkClick()
{
    try {
        const int32_t id = CheckId(*eId, 1, &fNetwork);
        const QString descr = CheckDescr(*eDescr);
        ComboField portField(*cbPort);
        const int card = CheckFieldInt(portField, 0, 3);
        const tElement* other = NetRoot() ? NetRoot()->FindLk8800(card) : nullptr;
        if (other && other != &fNetwork)
            Refuse(portField, "IndUsed");
        fNetwork.fId = id;
        fNetwork.fDescr = descr;
        fNetwork.fPortNo = card;
        accept();
    } catch (const tMsgError& error) {
        Operator().ShowMessage(error.Text());
    }
}

TLineForm::TLineForm(tElement& network, tLine* line, QWidget* parent)
    : QDialog(parent), fNetwork(network), fLine(line)
{
    setObjectName(QStringLiteral("LineForm"));
    const Fields f = BuildFields(*this, "lbLine", "cbLine");
    eId = f.id;
    eDescr = f.descr;
    cbLine = f.list;
    btOk = f.ok;
    btCancel = f.cancel;
    connect(btOk, &QPushButton::clicked, this, &TLineForm::btOkClick);
    AttachLabeler(this);
    const int limit = network.GetLineLimit();
    if (line) {
        eId->setText(QString::number(line->fId));
        eDescr->setText(line->fDescr);
        FillNumbers(*cbLine, limit, line->fLineNo);
        return;
    }
    eId->setText(QString::number((NetRoot() ? NetRoot()->GetMaxId() : 0) + 1));
    const int highest = network.GetMaxLineNumber();
    FillNumbers(*cbLine, limit, highest + 1 > limit ? highest : highest + 1);
}

TLineForm::~TLineForm() = default;

std::unique_ptr<tLine> TLineForm::TakeLine()
{
    return std::move(fMade);
}

void TLineForm::btOkClick()
{
    try {
        const int32_t id = CheckId(*eId, -kHighestId, fLine);
        const QString descr = CheckDescr(*eDescr);
        ComboField lineField(*cbLine);
        const int lineNo = CheckFieldInt(lineField, 0, fNetwork.GetLineLimit());
        const tElement* other = fNetwork.FindLine(lineNo);
        if (other && other != fLine)
            Refuse(lineField, "LineUsed");
        tLine* line = fLine;
        if (!line) {
            fMade = std::make_unique<tLine>(&fNetwork, id, descr, QStringLiteral("LINE"));
            line = fMade.get();
        }
        line->fId = id;
        line->fDescr = descr;
        line->fLineNo = lineNo;
        accept();
    } catch (const tMsgError& error) {
        Operator().ShowMessage(error.Text());
    }
}

void InstallCardForms()
{
    InstallCardWindows(std::make_unique<tCardForms>());
}
