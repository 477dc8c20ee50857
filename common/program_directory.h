#pragma once
// Where the program's files are: the program directory (the folder of the executable,
// or $TXFILE_HOME) and the exchange directory "TXT/" below it.

#include <string>
#include <string_view>

namespace txfile {

// The program directory with a trailing '/': $TXFILE_HOME when set and not empty (a
// trailing '/' is added when missing), else the folder of /proc/self/exe.
std::string programDirectory();

// The exchange directory of a program directory: dir + "TXT/".
std::string exchangeDirectory(std::string_view programDir);

// Makes sure the exchange directory exists (creates it when missing, not its parents).
// Failure is not reported: the file operations that need it report their own errors.
void ensureExchangeDirectory(std::string_view programDir);

}  // namespace txfile
