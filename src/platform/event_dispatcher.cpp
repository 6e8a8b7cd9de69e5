/*
 * Sets QT_NO_GLIB to 1 only when the variable is absent, leaving any existing value as it is.
 */
#include "platform/event_dispatcher.h"

#include <QByteArray>
#include <QtGlobal>

namespace platform {

void PreferPlainEventDispatcher()
{
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", QByteArrayLiteral("1"));
}

} // namespace platform
