/*
 * Helpers that find a window's child controls by object name and then type into, click or step
 * them; a name that finds nothing is reported as a non-fatal test failure.
 */
#pragma once

#include "time/up_down_form.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QObject>
#include <QToolButton>

#include <gtest/gtest.h>

// The named controls of a window under test; a missing one fails the test.
struct FormControls {
    template <typename T = QWidget>
    static T* child(QObject& form, const char* name)
    {
        auto* widget = form.findChild<T*>(QString::fromLatin1(name));
        // EXPECT_NE fails the test but does not return, so a null pointer still comes back and the
        // callers below check for it.
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    static QLineEdit* edit(QObject& form, const char* name) { return child<QLineEdit>(form, name); }
    static void click(QObject& form, const char* name)
    {
        if (auto* button = child<QAbstractButton>(form, name))
            button->click();
    }
    static void arrow(QObject& form, const char* name, int step)
    {
        // Only the sign of step matters: any positive value clicks the Up button once, and zero or
        // a negative value clicks Down.
        if (TUpDown* upDown = child<TUpDown>(form, name))
            (step > 0 ? upDown->Up() : upDown->Down())->click();
    }
};
