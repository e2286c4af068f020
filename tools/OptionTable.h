// OptionTable.h: the tool's commands and options, one table each. The parser reads the command
// line by them, and the usage and --help text are made from them, so the two cannot differ.
#pragma once

#include <string>
#include <vector>

#include "Arguments.h"

// The commands an option is for, as a set of bits.
enum : unsigned { FOR_ZIP = 1, FOR_UNZIP = 2, FOR_LIST = 4, FOR_TEST = 8, FOR_EVERY = 15 };

struct CommandSpec {
    const char* pszWord;
    Command command;
    unsigned uBit;                          // its FOR_ bit
    std::vector<const char*> vecOperands;   // the paths it takes, in order, named for the messages
    bool bTakesPatterns;                    // more words after them are entry patterns
    const char* pszHelp;                    // what it does, for --help, which wraps it
};

struct OptionSpec {
    char cShort;            // the letter after '-'; '0' stands for each of the digits -0 .. -9
    const char* pszLong;    // "--quiet", or null
    const char* pszValue;   // what the option takes ("N", "PATTERN"), or null for none
    unsigned uCommands;     // the commands that take it; 0 for --help and --version, which need none
    const char* pszUsage;   // how the usage shows it, or null where the row before shows it too
    bool bRepeats;          // may be given more than once, each adding to a list
    const char* pszHelp;    // what it does, for --help, which wraps it
    // Takes the option into args (cShort the letter or digit given); false with strError. Null
    // for "--", which ends the options.
    bool (*pfnTake)(Arguments& args, char cShort, const std::string& strValue, std::string& strError);
};

const std::vector<CommandSpec>& Commands();
const std::vector<OptionSpec>& Options();
// The words after the options' text in --help, paragraphs of one line each, which it wraps.
extern const char HELP_NOTES[];
