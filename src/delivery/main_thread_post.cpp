/*
 * Runs a function on the main thread: at once when already there, otherwise queued on the
 * application object without waiting.
 */
#include "delivery/main_thread_post.h"

#include "platform/main_thread.h"

#include <QCoreApplication>
#include <QMetaObject>

void PostToMainThread(std::function<void()> fn)
{
    if (platform::OnMainThread()) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
}
