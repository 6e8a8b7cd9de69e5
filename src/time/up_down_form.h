#pragma once

#include <QWidget>

class QToolButton;

// A pair of small arrows next to a field: up adds one step, down takes one.
class TUpDown : public QWidget {
    Q_OBJECT
public:
    explicit TUpDown(QWidget* parent = nullptr);

    QToolButton* Up() const { return fUp; }
    QToolButton* Down() const { return fDown; }

signals:
    // +1 for the up arrow, -1 for the down arrow.
    void stepped(int step);

private:
    QToolButton* fUp = nullptr;
    QToolButton* fDown = nullptr;
};
