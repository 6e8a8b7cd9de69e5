/*
 * Shows the circular log one page at a time in a window of its own. fFirst holds the first slot
 * shown, and every move, resize or jump refills the text from ReadCircular. The navigation buttons
 * turn fFirst into a new slot through the slot helpers, and the page size follows the text area's
 * height. A search scans a whole ring's worth of slots, starting after the first slot shown. The
 * constructor registers the window for ShowCircularViewer, and nextChanged keeps the next-write
 * box current.
 */
#include "log/view_log_form.h"

#include "config/messages.h"
#include "log/circular_log.h"
#include "log/translate_form.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

namespace {

// QPointer turns null once the viewer is destroyed, so ShowCircularViewer then does nothing.
QPointer<TViewLogForm>& theViewer()
{
    static QPointer<TViewLogForm> viewer;
    return viewer;
}

// The wait cursor and a disabled button for as long as a search runs.
class tBusyScope {
public:
    // The destructor undoes both steps, also when the search throws.
    explicit tBusyScope(QWidget* button)
        : fButton(button)
    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        fButton->setEnabled(false);
    }
    ~tBusyScope()
    {
        fButton->setEnabled(true);
        QApplication::restoreOverrideCursor();
    }
    tBusyScope(const tBusyScope&) = delete;
    tBusyScope& operator=(const tBusyScope&) = delete;

private:
    QWidget* fButton;
};

} // namespace

TViewLogForm::TViewLogForm(QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("ViewLogForm"));
    // Each tool button shows only its icon; translation sets its hidden text from the name and its
    // tool tip from the name's Hint entry.
    auto button = [this](QLayout* layout, const char* name, QStyle::StandardPixmap icon,
                         void (TViewLogForm::*handler)()) {
        auto* b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setIcon(style()->standardIcon(icon));
        b->setToolButtonStyle(Qt::ToolButtonIconOnly);
        connect(b, &QToolButton::clicked, this, handler);
        layout->addWidget(b);
        return b;
    };
    auto edit = [this](QLayout* layout, const char* name, int width) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setMaximumWidth(width);
        layout->addWidget(e);
        return e;
    };

    auto* bar = new QHBoxLayout;
    eFirst = edit(bar, "eFirst", 60);
    sbGo = button(bar, "sbGo", QStyle::SP_DialogApplyButton, &TViewLogForm::sbGoClick);
    btFirst = button(bar, "btFirst", QStyle::SP_MediaSkipBackward, &TViewLogForm::btFirstClick);
    btPagPrev = button(bar, "btPagPrev", QStyle::SP_MediaSeekBackward, &TViewLogForm::btPagPrevClick);
    btPrev = button(bar, "btPrev", QStyle::SP_ArrowUp, &TViewLogForm::btPrevClick);
    btNext = button(bar, "btNext", QStyle::SP_ArrowDown, &TViewLogForm::btNextClick);
    btPagNext = button(bar, "btPagNext", QStyle::SP_MediaSeekForward, &TViewLogForm::btPagNextClick);
    btLast = button(bar, "btLast", QStyle::SP_MediaSkipForward, &TViewLogForm::btLastClick);
    eLast = edit(bar, "eLast", 60);
    // eLast only reports where the next write goes, set here and by nextChanged.
    eLast->setReadOnly(true);
    bar->addStretch();
    eRicerca = edit(bar, "eRicerca", 200);
    btRicerca = button(bar, "btRicerca", QStyle::SP_FileDialogContentsView, &TViewLogForm::btRicercaClick);
    connect(eFirst, &QLineEdit::returnPressed, this, &TViewLogForm::sbGoClick);
    connect(eRicerca, &QLineEdit::returnPressed, this, &TViewLogForm::btRicercaClick);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Without a scroll bar, the view moves only through the buttons and the slot box.
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(Memo1, 1);

    // Writes from other threads reach this lambda queued, and the connection ends with the window.
    connect(&CircularLogSignals(), &tCircularLogSignals::nextChanged, this,
            [this](int next) { eLast->setText(QString::number(next)); });

    AttachLabeler(this);
    setGeometry(22, 80, 595, 370);
    // The page size needs the text's real height, also before the first show.
    layout->activate();
    // An unusable log starts the view at slot 1; ReadCircular then returns nothing, so the page
    // stays empty.
    fFirst = CircularUsable() ? CircularFirst() : 1;
    eLast->setText(QString::number(CircularNext()));
    ShowPage();
    // Registered only once it is fully built, so ShowCircularViewer never raises a half-made
    // window.
    theViewer() = this;
}

TViewLogForm::~TViewLogForm() = default;

int TViewLogForm::LinesPerPage() const
{
    const int lineHeight = Memo1->fontMetrics().lineSpacing();
    // Frame and document margins are taken off before dividing, e.g. a 300-pixel text with 8
    // pixels of frame and 15-pixel lines holds (300-8)/15 = 19 lines.
    const int frame = 2 * Memo1->frameWidth() + int(2 * Memo1->document()->documentMargin());
    // At least one line; a zero line height cannot divide by zero.
    return std::max(1, (Memo1->height() - frame) / std::max(1, lineHeight));
}

void TViewLogForm::ShowPage()
{
    // Fewer lines come back than fit while the file ends before its ring is full.
    Memo1->setPlainText(ReadCircular(fFirst, LinesPerPage()).join(u'\n'));
    eFirst->setText(QString::number(fFirst));
}

void TViewLogForm::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A taller window shows more slots from the same first one.
    ShowPage();
}

void TViewLogForm::moveTo(int slot)
{
    fFirst = slot;
    ShowPage();
}

void TViewLogForm::sbGoClick()
{
    bool ok = false;
    const int slot = eFirst->text().trimmed().toInt(&ok);
    // Only a number in 1..capacity moves the view; anything else shows InvNumber and leaves the
    // page as it is.
    if (!ok || slot < 1 || slot > CircularCapacity()) {
        ShowMsg("InvNumber");
        return;
    }
    moveTo(slot);
}

void TViewLogForm::btFirstClick()
{
    moveTo(CircularFirst());
}

void TViewLogForm::btPagPrevClick()
{
    moveTo(SlotsBack(fFirst, LinesPerPage()));
}

void TViewLogForm::btPrevClick()
{
    moveTo(SlotsBack(fFirst, 1));
}

void TViewLogForm::btNextClick()
{
    moveTo(SlotsAhead(fFirst, 1));
}

void TViewLogForm::btPagNextClick()
{
    moveTo(SlotsAhead(fFirst, LinesPerPage()));
}

void TViewLogForm::btLastClick()
{
    // The last page ends just before the slot that the next write goes to.
    moveTo(SlotsBack(CircularNext(), LinesPerPage()));
}

// The slot after the first one shown is where the search starts, so that
// searching again finds the next match.
void TViewLogForm::btRicercaClick()
{
    // Words split on blanks and upper-cased, like each slot text, match regardless of case and
    // order; with no words the first slot read matches, so the view moves one slot on.
    QStringList words = eRicerca->text().trimmed().split(u' ', Qt::SkipEmptyParts);
    for (QString& word : words)
        word = word.toUpper();
    const int start = NextSlot(fFirst);
    std::optional<int> found;
    {
        tBusyScope busy(btRicerca);
        // A whole ring's worth read with wrap-around covers each slot once and ends at the first
        // one shown.
        const QStringList texts = ReadCircular(start, CircularCapacity());
        for (qsizetype i = 0; i < texts.size() && !found; ++i) {
            const QString text = texts[i].toUpper();
            if (std::all_of(words.cbegin(), words.cend(), [&](const QString& w) { return text.contains(w); }))
                found = SlotsAhead(start, int(i));
        }
    }
    // No match leaves the page unchanged.
    if (found)
        moveTo(*found);
}

void ShowCircularViewer()
{
    // Does nothing while no viewer exists; otherwise restores it if minimised, raises it and gives
    // it focus.
    if (TViewLogForm* viewer = theViewer()) {
        viewer->showNormal();
        viewer->raise();
        viewer->activateWindow();
    }
}
