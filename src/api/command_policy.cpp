#include <kavex/command_policy.h>

namespace DOZ {

// Until the keyword lists are in place every remote line is refused.
Command_Check check_remote_command(const std::string& line, const Remote_Policy& policy) {
    (void)policy;
    Command_Check c;
    c.refusal = Command_Refusal::permanent_change;
    c.keyword = line;
    c.message = "command-language lines are not accepted from the network";
    return c;
}

}  // namespace DOZ
