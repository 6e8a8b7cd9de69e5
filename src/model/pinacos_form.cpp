/*
 * Draws the 13 tree pictures once, in the constructor, each as a 16 by 16 transparent pixmap with
 * antialiasing. Picture maps an index from picture::kFirst to picture::kLast onto the cached
 * pixmaps. Compose paints several of them onto a fresh transparent pixmap, so overlays such as the
 * logging-off ring combine with an element's own picture. Coordinates ending in .5 put one-pixel
 * pen lines on pixel centres, which keeps them sharp under antialiasing.
 */
#include "model/pinacos_form.h"

#include "model/element.h"

#include <QPainter>
#include <QPainterPath>

#include <functional>

namespace {

// Element pictures keep a margin of two pixels, so that the logging-off ring
// drawn beneath them stays visible around them.
const QRectF kInner(2.5, 2.5, 11, 11);

// Draws a body, a screen and a keypad of two rows of three one-pixel keys, two pixels apart; the
// key in column 2, row 1 lands at (9, 11). The pen is removed first so the keys have no outline.
void terminal(QPainter& p, const QColor& body, const QColor& screen)
{
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(body);
    p.drawRoundedRect(QRectF(3.5, 2.5, 9, 11), 1.5, 1.5);
    p.setBrush(screen);
    p.drawRect(QRectF(5, 4, 6, 3));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    for (int row = 0; row < 2; ++row) {
        for (int col = 0; col < 3; ++col)
            p.drawRect(QRectF(5 + col * 2, 9 + row * 2, 1, 1));
    }
}

// Draws a monitor with its screen, then a neck and base below it.
void net(QPainter& p)
{
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(QColor(200, 200, 200));
    p.drawRect(QRectF(2.5, 2.5, 11, 8));
    p.setBrush(QColor(40, 90, 200));
    p.drawRect(QRectF(4, 4, 8, 5));
    p.setBrush(QColor(150, 150, 150));
    p.drawRect(QRectF(6.5, 10.5, 3, 1));
    p.drawRect(QRectF(4.5, 11.5, 7, 2));
}

void line(QPainter& p)
{
    p.setPen(QPen(QColor(0, 110, 0), 2));
    p.drawLine(QPointF(2.5, 8), QPointF(13.5, 8));
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(QColor(230, 200, 60));
    p.drawRect(QRectF(2.5, 5.5, 3, 5));
    p.drawRect(QRectF(10.5, 5.5, 3, 5));
}

// Draws a trapezoid body with three lamps in a row and an aerial rising from the middle of its top
// edge.
void modem(QPainter& p)
{
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(QColor(220, 220, 220));
    QPainterPath box;
    box.moveTo(2.5, 12.5);
    box.lineTo(4.5, 6.5);
    box.lineTo(11.5, 6.5);
    box.lineTo(13.5, 12.5);
    box.closeSubpath();
    p.drawPath(box);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 190, 0));
    p.drawEllipse(QPointF(5.5, 10.5), 1, 1);
    p.setBrush(QColor(230, 0, 0));
    p.drawEllipse(QPointF(8, 10.5), 1, 1);
    p.setBrush(QColor(230, 170, 0));
    p.drawEllipse(QPointF(10.5, 10.5), 1, 1);
    p.setPen(QPen(Qt::black, 1));
    p.drawLine(QPointF(8, 6.5), QPointF(8, 2.5));
}

void telephone(QPainter& p)
{
    QPainterPath handset;
    handset.moveTo(3, 6);
    handset.cubicTo(3, 2, 13, 2, 13, 6);
    handset.lineTo(10.5, 7.5);
    handset.lineTo(10, 5.5);
    handset.cubicTo(9, 4.8, 7, 4.8, 6, 5.5);
    handset.lineTo(5.5, 7.5);
    handset.closeSubpath();
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(QColor(30, 30, 30));
    p.drawPath(handset);
    p.setBrush(QColor(200, 40, 40));
    p.drawRoundedRect(QRectF(4.5, 8.5, 7, 5), 1, 1);
}

// Three units four pixels apart start at y 2.5, 6.5 and 10.5, so the last ends at 13.5 inside the
// margin. The pen is removed for each lamp and restored for the next unit's outline.
void terminalServer(QPainter& p)
{
    p.setPen(QPen(Qt::black, 1));
    for (int i = 0; i < 3; ++i) {
        p.setBrush(QColor(120, 140, 170));
        p.drawRect(QRectF(2.5, 2.5 + i * 4, 11, 3));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 220, 0));
        p.drawRect(QRectF(11, 3.5 + i * 4, 1.5, 1.5));
        p.setPen(QPen(Qt::black, 1));
    }
}

// Draws only a dashed gray outline of the inner area.
void unused(QPainter& p)
{
    p.setPen(QPen(Qt::gray, 1, Qt::DashLine));
    p.setBrush(Qt::NoBrush);
    p.drawRect(kInner);
}

// The wires are drawn first, so the box and the end dots cover their ends.
void concentrator(QPainter& p)
{
    p.setPen(QPen(QColor(90, 60, 20), 1.5));
    const QPointF hub(8, 6);
    for (const QPointF& leaf : {QPointF(3.5, 12.5), QPointF(8, 12.5), QPointF(12.5, 12.5)})
        p.drawLine(hub, leaf);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(QColor(240, 150, 40));
    p.drawRect(QRectF(4.5, 2.5, 7, 5));
    p.setBrush(QColor(90, 60, 20));
    for (const QPointF& leaf : {QPointF(3.5, 12.5), QPointF(8, 12.5), QPointF(12.5, 12.5)})
        p.drawEllipse(leaf, 1.2, 1.2);
}

// Logging off: a red ring with a bar, the full size of the picture.
void logOff(QPainter& p)
{
    // The ring spans 1 to 15 with a two-pixel pen, so it reaches into the margin the other
    // pictures leave free.
    p.setPen(QPen(QColor(220, 0, 0), 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(1, 1, 14, 14));
    p.drawLine(QPointF(3.2, 3.2), QPointF(12.8, 12.8));
}

// XML terminals: a terminal with a globe badge whose colour tells the KIND.
void xmlTerminal(QPainter& p, const QColor& kind)
{
    // The badge sits over the keypad's lower right corner, with a cross marking the globe.
    terminal(p, QColor(235, 235, 235), QColor(170, 220, 255));
    p.setPen(QPen(Qt::black, 0.8));
    p.setBrush(kind);
    p.drawEllipse(QRectF(8.5, 8.5, 5, 5));
    p.drawLine(QPointF(8.5, 11), QPointF(13.5, 11));
    p.drawLine(QPointF(11, 8.5), QPointF(11, 13.5));
}

void vanta(QPainter& p)
{
    terminal(p, QColor(60, 60, 70), QColor(120, 255, 180));
    p.setPen(QPen(Qt::white, 1));
    p.drawLine(QPointF(5, 9), QPointF(8, 12.5));
    p.drawLine(QPointF(8, 12.5), QPointF(11, 9));
}

// The transparent fill lets Compose layer pictures without one hiding another's background.
QPixmap draw(const std::function<void(QPainter&)>& painter)
{
    QPixmap pixmap(tPinacos::kSize, tPinacos::kSize);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    painter(p);
    return pixmap;
}

} // namespace

tPinacos::tPinacos()
{
    // Position i holds the picture for index picture::kFirst + i, so changing the order changes
    // what each index shows; logOff at position 8 answers index kFirst + 8.
    const std::array<std::function<void(QPainter&)>, 13> painters = {
        net,
        line,
        [](QPainter& p) { terminal(p, QColor(240, 230, 200), QColor(120, 200, 120)); },
        modem,
        telephone,
        terminalServer,
        unused,
        concentrator,
        logOff,
        [](QPainter& p) { xmlTerminal(p, QColor(60, 140, 255)); },
        [](QPainter& p) { xmlTerminal(p, QColor(40, 190, 90)); },
        [](QPainter& p) { xmlTerminal(p, QColor(240, 170, 0)); },
        vanta,
    };
    for (size_t i = 0; i < painters.size(); ++i)
        fPictures[i] = draw(painters[i]);
}

QPixmap tPinacos::Picture(int index) const
{
    // An index out of range gives a null pixmap instead of reading outside the array.
    if (index < picture::kFirst || index > picture::kLast)
        return QPixmap();
    return fPictures[static_cast<size_t>(index - picture::kFirst)];
}

// Later indexes paint over earlier ones; out-of-range indexes are skipped, and an empty list gives
// a fully transparent pixmap.
QPixmap tPinacos::Compose(const QList<int>& indexes) const
{
    QPixmap pixmap(kSize, kSize);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    for (int index : indexes) {
        const QPixmap picture = Picture(index);
        if (!picture.isNull())
            p.drawPixmap(0, 0, picture);
    }
    return pixmap;
}
