// tarvento-db: creates the master, template and customer databases (see db_tool.h).

#include <iostream>
#include <string>
#include <vector>

#include "tools/db_tool.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return tarvento::tools::run(args, std::cout, std::cerr);
}
