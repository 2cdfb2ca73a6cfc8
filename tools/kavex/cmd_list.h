#pragma once
// kavex list: the modules on the bus, by product id, with their identity.

namespace kavex_tool {

// Prints the list on stdout (as JSON with `json`); returns the exit status.
int cmd_list(bool json);

}  // namespace kavex_tool
