#pragma once
// The host simulator's sample data (sim/data/*.txt), compiled in: readable UTF-8, one
// record per line, fields separated by TABs, '#' starting a comment line.

#include <string>
#include <string_view>
#include <vector>

namespace txfile::sim {

// The text of sim/data/<name>.txt; empty when there is no such file.
std::string_view sampleData(std::string_view name);

// The records of a sample file: comment and blank lines dropped, fields split at TABs.
std::vector<std::vector<std::string>> sampleRecords(std::string_view name);

}  // namespace txfile::sim
