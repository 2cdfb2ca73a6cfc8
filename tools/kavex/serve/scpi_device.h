#pragma once
// The SCPI command tree of one module: runs one message (all its units, in
// order) on the module's worker and gives the answer line.
#include <string>

#include "serve/module_registry.h"

namespace kavex_serve {

// Runs `message` on module `m` (call it on the module's worker) for the
// client whose status is `status`. The answers of its queries are joined by
// ';' (empty: nothing to send). Errors go to that client's error queue, and
// the common commands (*CLS, *ESR?, *ESE, *SRE, *STB?, *OPC) read and set
// its status only.
std::string execute_message(Served_Module& m, Scpi_Status& status, const Module_Registry& registry,
                            const std::string& message);

// The SCPI error for a failed module operation: -222 for a bad argument,
// -225 for too few uPages, else the module's own code (101 and up, see the
// README), with the outcome's text.
int outcome_error_code(int outcome_code);

}  // namespace kavex_serve
