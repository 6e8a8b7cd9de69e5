#include "app/unhandled_errors.h"

#include "app/operator_service.h"
#include "log/messages.h"

#include <exception>

bool DeliverReportingErrors(const std::function<bool()>& deliver)
{
    try {
        return deliver();
    } catch (const tMsgError& error) {
        Operator().ShowMessage(error.Text());
    } catch (const std::exception& error) {
        Operator().ShowMessage(QString::fromLocal8Bit(error.what()));
    }
    return false;
}
