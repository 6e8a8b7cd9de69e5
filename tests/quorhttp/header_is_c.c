/* The contract header is also read by C programs: this file only has to
 * compile, layout assertions included. */
#include "quorvin/quorhttp.h"

int QuorHTTPHeaderIsC(void)
{
    return (int)sizeof(QuorHTTPRequest);
}
