// Arguments.h: the command line, read into what the tool is asked to do.
#pragma once

#include <string>
#include <vector>

enum class Command { Help, Version, Zip, Unzip, List, Test };

struct Arguments {
    Command command = Command::Help;
    bool bQuiet = false;     // -q: no progress line and no summary; warnings and errors still
    bool bVerbose = false;   // -v: each entry named as it is done (list: the long table)
    std::vector<std::string> vecOperands;
};

// The short usage (for errors) and the rest of --help's text.
extern const char USAGE[];
extern const char HELP[];

// Reads argv[1..argc-1]. False, with strError saying what was wrong, when the command line
// asks for nothing the tool can do.
bool ParseArguments(int argc, char** argv, Arguments& args, std::string& strError);
