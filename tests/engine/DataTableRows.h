#pragma once

#include <fstream>
#include <sstream>
#include <string>

// Reads a table of reference figures from tests/data: calls row (fields) with a stream over
// each line that is neither empty nor a comment ('#').
template <typename RowFunction>
void forEachDataTableRow (const std::string& fileName, RowFunction&& row)
{
    std::ifstream in (std::string (TOLM_TEST_DATA_DIR) + "/" + fileName);
    std::string line;
    while (std::getline (in, line))
    {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields (line);
        row (fields);
    }
}
