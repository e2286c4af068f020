// HelpText.h: the usage and --help text, made from the table of commands and options.
#pragma once

#include <string>

// "usage: folderpack zip [-q] ..." one line per command, for errors and the top of --help.
std::string UsageText();
// What --help prints: the usage, each command, each option, then the notes.
std::string HelpText();
