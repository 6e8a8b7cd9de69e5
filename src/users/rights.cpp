#include "users/rights.h"

// Until passwords are kept for the installation every right is granted, as on
// an installation whose passwords were never set.
bool RequireRight(int)
{
    return true;
}
