// Arguments.cpp: options anywhere among the words, up to "--"; then the command word and its operands.
#include "Arguments.h"

#include <cstddef>

const char USAGE[] =
    "usage: folderpack zip [-q] [-v] SOURCE_FOLDER ARCHIVE\n"
    "       folderpack unzip [-q] [-v] ARCHIVE DEST_FOLDER\n"
    "       folderpack list [-v] ARCHIVE\n"
    "       folderpack test [-q] [-v] ARCHIVE\n"
    "       folderpack --help | --version\n";

const char HELP[] =
    "\n"
    "  zip SOURCE_FOLDER ARCHIVE    packs every file below SOURCE_FOLDER into a new ZIP archive\n"
    "                               (Deflate, level 1), replacing ARCHIVE if it exists\n"
    "  unzip ARCHIVE DEST_FOLDER    unpacks ARCHIVE into DEST_FOLDER, creating that folder and\n"
    "                               its parents if needed; a same-named file is replaced only by\n"
    "                               a complete, verified entry, and a read-only one is kept\n"
    "  list ARCHIVE                 lists the entries: size, date, time and name\n"
    "  test ARCHIVE                 reads every entry and checks its CRC-32, writing nothing\n"
    "\n"
    "  -q, --quiet                  no progress line and no summary (warnings still show)\n"
    "  -v, --verbose                names each entry as it is done; with list, also the\n"
    "                               compressed size, method, ratio and CRC-32\n"
    "  -h, --help                   prints this text\n"
    "  --version                    prints the library's version and its Deflate engine\n"
    "  --                           ends the options: later words are operands\n"
    "\n"
    "A progress line is drawn on standard error when it is a terminal. Ctrl+C stops the work\n"
    "cleanly: no half-written archive or file is left.\n"
    "\n"
    "exit status: 0 when everything was done; 1 on a failure or a cancel (a one-line message\n"
    "goes to standard error); 2 for bad usage; 3 when the work was done but something was\n"
    "left out (each item named in a warning)\n";

namespace {

struct CommandWord {
    const char* pszWord;
    Command command;
    bool bTakesQuiet;
    std::vector<const char*> vecOperands;   // what each operand is, for the messages
};

const CommandWord* FindCommand(const std::string& strWord) {
    static const CommandWord kCommands[] = {
        {"zip", Command::Zip, true, {"SOURCE_FOLDER", "ARCHIVE"}},
        {"unzip", Command::Unzip, true, {"ARCHIVE", "DEST_FOLDER"}},
        {"list", Command::List, false, {"ARCHIVE"}},
        {"test", Command::Test, true, {"ARCHIVE"}},
    };
    for (const CommandWord& word : kCommands)
        if (strWord == word.pszWord) return &word;
    return nullptr;
}

// One option word; false with strError for one the tool does not know.
bool ReadOption(const std::string& strWord, bool& bHelp, bool& bVersion, Arguments& args, std::string& strError) {
    if (strWord == "--help") bHelp = true;
    else if (strWord == "--version") bVersion = true;
    else if (strWord == "--quiet") args.bQuiet = true;
    else if (strWord == "--verbose") args.bVerbose = true;
    else if (strWord[1] == '-') {
        strError = "unknown option '" + strWord + "'";
        return false;
    } else {
        // Short options may be bundled, as in -qv.
        for (size_t i = 1; i < strWord.size(); ++i) {
            switch (strWord[i]) {
                case 'h': bHelp = true; break;
                case 'q': args.bQuiet = true; break;
                case 'v': args.bVerbose = true; break;
                default:
                    strError = std::string("unknown option '-") + strWord[i] + "'";
                    return false;
            }
        }
    }
    return true;
}

}  // namespace

bool ParseArguments(int argc, char** argv, Arguments& args, std::string& strError) {
    args = Arguments();
    bool bHelp = false;
    bool bVersion = false;
    bool bOptionsEnded = false;
    bool bQuietGiven = false;
    std::vector<std::string> vecWords;
    for (int i = 1; i < argc; ++i) {
        const std::string strWord = argv[i];
        if (!bOptionsEnded && strWord == "--") {
            bOptionsEnded = true;
        } else if (!bOptionsEnded && strWord.size() > 1 && strWord[0] == '-') {
            const bool bQuietBefore = args.bQuiet;
            if (!ReadOption(strWord, bHelp, bVersion, args, strError)) return false;
            if (args.bQuiet && !bQuietBefore) bQuietGiven = true;
        } else {
            vecWords.push_back(strWord);
        }
    }
    // Asking for help or the version is never an error, whatever else the line holds.
    if (bHelp) {
        args.command = Command::Help;
        return true;
    }
    if (bVersion) {
        args.command = Command::Version;
        return true;
    }
    if (vecWords.empty()) {
        strError = "no command given";
        return false;
    }
    const CommandWord* pCommand = FindCommand(vecWords[0]);
    if (pCommand == nullptr) {
        strError = "unknown command '" + vecWords[0] + "'";
        return false;
    }
    const std::string strName = pCommand->pszWord;
    if (bQuietGiven && !pCommand->bTakesQuiet) {
        strError = strName + " takes no -q";
        return false;
    }
    const size_t uWanted = pCommand->vecOperands.size();
    const size_t uGiven = vecWords.size() - 1;
    if (uGiven < uWanted) {
        std::string strMissing;
        for (size_t i = uGiven; i < uWanted; ++i)
            strMissing += std::string(strMissing.empty() ? "" : " and ") + pCommand->vecOperands[i];
        strError = strName + ": missing " + strMissing;
        return false;
    }
    if (uGiven > uWanted) {
        strError = strName + ": extra operand '" + vecWords[uWanted + 1] + "'";
        return false;
    }
    for (size_t i = 0; i < uWanted; ++i) {
        // An empty path would make the library pick a folder of its own (a fresh working
        // directory, removed again on release).
        if (vecWords[i + 1].empty()) {
            strError = strName + ": " + pCommand->vecOperands[i] + " is an empty path";
            return false;
        }
    }
    args.command = pCommand->command;
    args.vecOperands.assign(vecWords.begin() + 1, vecWords.end());
    return true;
}
