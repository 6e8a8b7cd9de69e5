/*
 * Passes the primary screen's width to SetScreenWidth, but only in a GUI application that has a
 * primary screen.
 */
#include "config/screen_width_form.h"

#include "config/options.h"

#include <QGuiApplication>
#include <QScreen>

void TakeScreenWidthFromDisplay()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        SetScreenWidth(screen->geometry().width());
}
