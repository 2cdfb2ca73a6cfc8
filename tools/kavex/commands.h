#pragma once
// The subcommands; each takes the words after its name and returns the exit
// status (see cli.h).
#include <string>
#include <vector>

#include "cli.h"

namespace kavex_tool {

int cmd_list(const Global_Options& g, const std::vector<std::string>& args);
int cmd_info(const Global_Options& g, const std::vector<std::string>& args);
int cmd_sim(const Global_Options& g, const std::vector<std::string>& args);
int cmd_doctor(const Global_Options& g, const std::vector<std::string>& args);
int cmd_plot(const Global_Options& g, const std::vector<std::string>& args);
int cmd_download(const Global_Options& g, const std::vector<std::string>& args);
int cmd_run(const Global_Options& g, const std::vector<std::string>& args);
int cmd_stop(const Global_Options& g, const std::vector<std::string>& args);
int cmd_trigger(const Global_Options& g, const std::vector<std::string>& args);
int cmd_status(const Global_Options& g, const std::vector<std::string>& args);
int cmd_set(const Global_Options& g, const std::vector<std::string>& args);
int cmd_get(const Global_Options& g, const std::vector<std::string>& args);
int cmd_completion(const Global_Options& g, const std::vector<std::string>& args);

// The status word's bits by name ("ARMED AUTO_TRIG ...", or that none is set)
// and as a JSON object ({"word": N, "armed": true, ...}).
std::string status_text(uint32_t status);
std::string status_json(uint32_t status);
int cmd_shell(const Global_Options& g, const std::vector<std::string>& args);
int cmd_demo(const Global_Options& g, const std::vector<std::string>& args);
int cmd_boot(const Global_Options& g, const std::vector<std::string>& args);
// serve/cmd_serve.cpp
int cmd_serve(const Global_Options& g, const std::vector<std::string>& args);
extern const char* const SERVE_HELP;


}  // namespace kavex_tool
