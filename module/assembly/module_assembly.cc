// Where the module is put together: the parts of its own context that the core names but
// cannot include (see module/core/module_context.h).
#include "module/core/module_context.h"
#include "module/display/customer_display.h"
#include "module/display/display_loader.h"
#include "module/transport/port_opener.h"

namespace cardelm {

const PortOpener& AssembledPortOpener() { return DefaultPortOpener(); }

CustomerDisplay* AssembledDisplay() { return new LoadedDisplay(); }

void EndCustomerAsks(CustomerDisplay& display) { display.EndAsks(); }

}  // namespace cardelm
