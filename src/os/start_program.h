#pragma once
// Starting another program beside this one.

#include <filesystem>
#include <string>
#include <vector>

#include "core/result.h"

namespace nelvora::os {

// Starts the program file at `program` with `args` after its own name, in this process's
// environment with `name`=`value` added or replacing an earlier value. Standard input, output
// and error are shared; no other open file is passed on. Nobody waits for the child. Fails when
// the program could not be started, or when a text holds a NUL, which the system would cut.
Status start_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                     const std::string& name, const std::string& value);

}  // namespace nelvora::os
