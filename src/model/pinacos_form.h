#pragma once

#include <QList>
#include <QPixmap>

#include <array>

// The 13 tree pictures, drawn once when the cache is created. Each tree view
// keeps one; pictures need a running GUI application.
class tPinacos {
public:
    static constexpr int kSize = 16;

    tPinacos();

    // A null pixmap for an index outside 1..13.
    QPixmap Picture(int index) const;
    // The pictures drawn one over the other in the order given (an element
    // whose logging is off: the overlay first, then its own picture).
    QPixmap Compose(const QList<int>& indexes) const;

private:
    std::array<QPixmap, 13> fPictures;
};
