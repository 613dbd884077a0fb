// sendsms.php: the send job upload.
#include "service.h"

namespace svc {

void registerSend(Router &, Context &)
{
}

} // namespace svc
