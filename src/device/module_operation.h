#pragma once
// Module_Operation: the scope of one public operation on a module. The
// outermost one starts the module's outcome from ok; when it ends, the
// failures its connection recorded meanwhile (a failed transfer, the module
// leaving the bus, a transfer asked of a module that is not open) are added
// to the outcome unless the operation already named a failure itself.
// Inner scopes (a setter inside a start-up sequence) only add.
#include <cstdint>
#include <memory>

#include <kavex/outcome.h>
#include "usb/usbx.h"

namespace DOZ {

class DEVICE;

class Module_Operation {
public:
    explicit Module_Operation(DEVICE& device);
    ~Module_Operation();
    Module_Operation(const Module_Operation&) = delete;
    Module_Operation& operator=(const Module_Operation&) = delete;

private:
    DEVICE& device_;
    Outcome_Scope scope_;
    bool outermost_;
    std::shared_ptr<USB::Failure_Record> record_;
    uint32_t failed_from_ = 0;
    uint32_t not_open_from_ = 0;
};

}  // namespace DOZ
