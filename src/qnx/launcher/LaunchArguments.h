#ifndef LUM_QNX_LAUNCHER_LAUNCHARGUMENTS_H
#define LUM_QNX_LAUNCHER_LAUNCHARGUMENTS_H

#include "qnx/launcher/LaunchTables.h"

namespace lum {
namespace launch {

// Sorts argv[1..argc-1]: words of at least 4 characters beginning "-@" become VM options
// (the '@' turned into '-' in place; "-@D" words also get a "-Dcmdline::" companion),
// every other word a Java argument. 0, or -1 with an "Error:" line when a table is full.
int classifyArguments(int argc, char** argv, OptionTable& options, ArgumentTable& arguments, bool debug);

// Appends "-D" + entry, with '_' turned into '.' before the first '=', for every entry of
// environment beginning "kelvane". 0, or -1 with an "Error:" line.
int appendEnvironmentProperties(char** environment, OptionTable& options);

// The "Error:" line for a full option table.
int refuseTooManyOptions(const OptionTable& options);

}  // namespace launch
}  // namespace lum

#endif
