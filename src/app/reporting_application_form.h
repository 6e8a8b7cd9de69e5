#pragma once

#include "app/unhandled_errors.h"

#include <QApplication>
#include <QCoreApplication>

// The application object of the monitor: every event handler runs under the
// standard error box, windowed or headless.
template <typename Base>
class ReportingApplication : public Base {
public:
    using Base::Base;

    bool notify(QObject* receiver, QEvent* event) override
    {
        return DeliverReportingErrors([&] { return Base::notify(receiver, event); });
    }
};
