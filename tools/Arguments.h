// Arguments.h: the command line, read into what the tool is asked to do.
#pragma once

#include <FolderPack.h>

#include <string>
#include <vector>

enum class Command { Help, Version, Zip, Unzip, List, Test };

struct Arguments {
    Command command = Command::Help;
    bool bHelp = false;      // -h, --help: asked for, whatever else the line holds
    bool bVersion = false;   // --version
    bool bQuiet = false;     // -q: no progress line and no summary (list: no header and footer);
                             // warnings and errors still
    bool bVerbose = false;   // -v: each entry named as it is done (list: the long table)
    int nLevel = 1;          // zip -0 .. -9
    unsigned uThreads = 0;   // -j N; 0 for as many as the processors the process may use
    ZipInterface::ReplacePolicy replacePolicy = ZipInterface::ReplacePolicy::Always;   // unzip -n, -u
    std::vector<std::string> vecExclude;    // zip -x: names below the source left out
    std::vector<std::string> vecInclude;    // zip -i: the only names taken, when any is given
    std::vector<std::string> vecOperands;   // the paths the command takes
    std::vector<std::string> vecPatterns;   // unzip, list, test: the entries to work on; all when none
};

// Reads argv[1..argc-1] by the table of commands and options (OptionTable.h). False, with
// strError saying what was wrong, when the command line asks for nothing the tool can do.
bool ParseArguments(int argc, char** argv, Arguments& args, std::string& strError);
