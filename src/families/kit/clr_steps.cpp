/*
 * Holds the shared steps of opening logs, framing a command and closing a connection;
 * begin_command() clears the connection's report, and end_command() sends what it holds by then.
 */
#include "families/kit/clr_steps.h"

#include <cstdio>

#include "support/format.h"
#include "support/paths.h"

namespace DOZ::Kit {

void open_api_log(DOZ_Common_Parser& p, const char* file_name, const char* first_line) {
    if (p.api_log) std::fclose(p.api_log);
    // A failed open stores null here, so the handle closed above is not kept.
    p.api_log = std::fopen(output_path(file_name).string().c_str(), "w+");
    if (p.api_log) {
        std::fputs(first_line, p.api_log);
        std::fflush(p.api_log);
    }
}

void open_function_log(DEVICE& d, const char* name, const char* first_line) {
    d.log.log_on();
    d.log.ini(name);
    d.log.report(first_line);
}

void report_opened(DEVICE& d, uint32_t pid, uint32_t sn) {
    d.usb.print(sformat("Module PID: %04X\n", pid).c_str());
    d.usb.print(sformat("Module S/N: %04d\n", sn).c_str());
    d.usb.print(sformat("Internal Module ID: %04X\n", d.common.module_id).c_str());
}

void begin_command(DEVICE& d) {
    d.messages.Message_flush();
    d.usb.cleanup();
    d.progress = 0;
}

void log_command(DEVICE& d, const char* line_format, const char* command) {
    d.log.report(command ? command : "", line_format);
}

void end_command(DEVICE& d) { d.messages.Message_usb_send(d.usb.message()); }

// Needs no check by the caller, so a destructor can call it on a device that was never opened.
void close_connection(DEVICE& d) {
    if (d.usb.is_device_exist()) d.usb.kill();
}

}  // namespace DOZ::Kit
