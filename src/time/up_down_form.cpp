/*
 * Builds two stacked arrow buttons with no margins or spacing and turns their clicks into a single
 * stepped signal: +1 from the up arrow and -1 from the down arrow.
 */
#include "time/up_down_form.h"

#include <QToolButton>
#include <QVBoxLayout>

TUpDown::TUpDown(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    fUp = new QToolButton(this);
    fUp->setArrowType(Qt::UpArrow);
    fDown = new QToolButton(this);
    fDown->setArrowType(Qt::DownArrow);
    for (QToolButton* arrow : {fUp, fDown}) {
        arrow->setFocusPolicy(Qt::NoFocus);
        // Holding an arrow down repeats its clicked signal, so each repeat emits another step.
        arrow->setAutoRepeat(true);
        arrow->setFixedSize(16, 11);
        layout->addWidget(arrow);
    }
    connect(fUp, &QToolButton::clicked, this, [this] { emit stepped(1); });
    connect(fDown, &QToolButton::clicked, this, [this] { emit stepped(-1); });
}
