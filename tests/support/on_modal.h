#pragma once

#include <QApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

// Runs action on the next modal window of type Form once it is on screen.
// The window loop of exec() delivers it; nothing waits on a clock.
template <class Form>
void OnModal(std::function<void(Form*)> action, int attempts = 10000)
{
    QTimer::singleShot(0, [action = std::move(action), attempts] {
        auto* form = qobject_cast<Form*>(QApplication::activeModalWidget());
        if (form && form->isVisible())
            action(form);
        else if (attempts > 0)
            OnModal<Form>(action, attempts - 1);
        else
            ADD_FAILURE() << "the window never opened";
    });
}
