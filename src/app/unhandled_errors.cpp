/*
 * Runs one delivery and turns an escaping tMsgError or std::exception into an operator message,
 * returning false; other exceptions still propagate.
 */
#include "app/unhandled_errors.h"

#include "config/messages.h"
#include "platform/operator_service.h"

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
