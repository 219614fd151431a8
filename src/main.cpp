/*
 * Passes the arguments, without the program name, to runProgram.
 */
#include <string>
#include <vector>

#include "host/startup.hpp"

int main(int argc, char** argv) {
    return kvn::runProgram(std::vector<std::string>(argv + 1, argv + argc));
}
