// The folder that holds the running program, where it finds the programs
// installed beside it.
#pragma once

#include <string>

namespace qd {

// The directory that holds the running program, from its own path; "" when unknown.
std::string ProgramDirectory();

}  // namespace qd
