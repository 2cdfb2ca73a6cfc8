#pragma once
// The steps the X_CLR classes of every family are built from. Families open
// their logs and take commands in different orders, so each step stands
// alone and a family's constructor and command entry call them in its own
// order.
#include <cstdint>

#include "device/doz_common_parser.h"

namespace DOZ::Kit {

// Opens the interpreter's API log `file_name` below the output directory,
// replacing it (any API log already open is closed first), and writes
// `first_line` to it, flushed. A file that cannot be created leaves no API log.
void open_api_log(DOZ_Common_Parser& p, const char* file_name, const char* first_line);

// Switches the function log on, names it `name` and writes `first_line`.
void open_function_log(DEVICE& d, const char* name, const char* first_line);

// The opening report written to the connection's physical-layer log: the
// "Module PID", "Module S/N" and "Internal Module ID" lines.
void report_opened(DEVICE& d, uint32_t pid, uint32_t sn);

// Start of a command entry: the message center's function text and the
// connection's report are cleared, progress 0.
void begin_command(DEVICE& d);
// `line_format` (one "%s") with the command to the function log.
void log_command(DEVICE& d, const char* line_format, const char* command);
// End of a command entry: the connection's report goes to the USB channel.
void end_command(DEVICE& d);

// Closes the module connection when one is open.
void close_connection(DEVICE& d);

}  // namespace DOZ::Kit
