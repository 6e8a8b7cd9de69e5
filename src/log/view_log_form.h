#pragma once

#include <QWidget>

class QLineEdit;
class QPlainTextEdit;
class QToolButton;

// Pages and searches the slots of the circular log.
class TViewLogForm : public QWidget {
    Q_OBJECT
public:
    explicit TViewLogForm(QWidget* parent = nullptr);
    ~TViewLogForm() override;

    QPlainTextEdit* Memo1 = nullptr;
    QLineEdit* eFirst = nullptr;
    QLineEdit* eLast = nullptr;
    QToolButton* sbGo = nullptr;
    QToolButton* btFirst = nullptr;
    QToolButton* btPagPrev = nullptr;
    QToolButton* btPrev = nullptr;
    QToolButton* btNext = nullptr;
    QToolButton* btPagNext = nullptr;
    QToolButton* btLast = nullptr;
    QLineEdit* eRicerca = nullptr;
    QToolButton* btRicerca = nullptr;

    int FirstSlot() const { return fFirst; }
    // As many slots as the text shows whole lines, at least one.
    int LinesPerPage() const;
    void ShowPage();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void moveTo(int slot);

    void sbGoClick();
    void btFirstClick();
    void btPagPrevClick();
    void btPrevClick();
    void btNextClick();
    void btPagNextClick();
    void btLastClick();
    void btRicercaClick();

    int fFirst = 1;
};

// Shows the viewer created at start-up; nothing while there is none.
void ShowCircularViewer();
