// Arguments.cpp: options anywhere among the words, up to "--"; then the command word, its operands
// and, where it takes them, its patterns. What each option means comes from OptionTable.
#include "Arguments.h"

#include <cstddef>

#include "OptionTable.h"

namespace {

const CommandSpec* FindCommand(const std::string& strWord) {
    for (const CommandSpec& command : Commands())
        if (strWord == command.pszWord) return &command;
    return nullptr;
}

const OptionSpec* FindShort(char cShort) {
    const char cRow = cShort >= '0' && cShort <= '9' ? '0' : cShort;
    for (const OptionSpec& option : Options())
        if (cRow != '\0' && option.cShort == cRow) return &option;
    return nullptr;
}

const OptionSpec* FindLong(const std::string& strWord) {
    for (const OptionSpec& option : Options())
        if (option.pszLong != nullptr && strWord == option.pszLong) return &option;
    return nullptr;
}

// An option as given, to check against the command once it is known.
struct Given {
    const OptionSpec* pOption;
    std::string strAsGiven;   // "-q", "--quiet", "-9"
};

// Takes one word of options (and the next word, for an option's value, advancing i); false with
// strError for one the tool does not know or a value missing.
bool ReadOptionWord(int argc, char** argv, int& i, Arguments& args, std::vector<Given>& vecGiven,
                    std::string& strError) {
    const std::string strWord = argv[i];
    if (strWord[1] == '-') {
        const OptionSpec* pOption = FindLong(strWord);
        if (pOption == nullptr || pOption->pszValue != nullptr) {
            strError = "unknown option '" + strWord + "'";
            return false;
        }
        vecGiven.push_back({pOption, strWord});
        return pOption->pfnTake(args, pOption->cShort, std::string(), strError);
    }
    // Short options may be bundled, as in -qv; one that takes a value takes the rest of the word,
    // or the next word when that is all.
    for (size_t uAt = 1; uAt < strWord.size(); ++uAt) {
        const char cShort = strWord[uAt];
        const OptionSpec* pOption = FindShort(cShort);
        if (pOption == nullptr) {
            strError = std::string("unknown option '-") + cShort + "'";
            return false;
        }
        vecGiven.push_back({pOption, std::string("-") + cShort});
        std::string strValue;
        if (pOption->pszValue != nullptr) {
            if (uAt + 1 < strWord.size()) {
                strValue = strWord.substr(uAt + 1);
            } else if (i + 1 < argc) {
                strValue = argv[++i];
            } else {
                strError = std::string("-") + cShort + " needs a " + pOption->pszValue;
                return false;
            }
        }
        if (!pOption->pfnTake(args, cShort, strValue, strError)) return false;
        if (pOption->pszValue != nullptr) break;
    }
    return true;
}

}  // namespace

bool ParseArguments(int argc, char** argv, Arguments& args, std::string& strError) {
    args = Arguments();
    bool bOptionsEnded = false;
    std::vector<Given> vecGiven;
    std::vector<std::string> vecWords;
    for (int i = 1; i < argc; ++i) {
        const std::string strWord = argv[i];
        const OptionSpec* pLong = bOptionsEnded ? nullptr : FindLong(strWord);
        if (pLong != nullptr && pLong->pfnTake == nullptr) {
            bOptionsEnded = true;
        } else if (!bOptionsEnded && strWord.size() > 1 && strWord[0] == '-') {
            if (!ReadOptionWord(argc, argv, i, args, vecGiven, strError)) return false;
        } else {
            vecWords.push_back(strWord);
        }
    }
    // Asking for help or the version is never an error, whatever else the line holds.
    if (args.bHelp) {
        args.command = Command::Help;
        return true;
    }
    if (args.bVersion) {
        args.command = Command::Version;
        return true;
    }
    if (vecWords.empty()) {
        strError = "no command given";
        return false;
    }
    const CommandSpec* pCommand = FindCommand(vecWords[0]);
    if (pCommand == nullptr) {
        strError = "unknown command '" + vecWords[0] + "'";
        return false;
    }
    const std::string strName = pCommand->pszWord;
    for (const Given& given : vecGiven) {
        if ((given.pOption->uCommands & pCommand->uBit) == 0) {
            strError = strName + " takes no " + given.strAsGiven;
            return false;
        }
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
    if (uGiven > uWanted && !pCommand->bTakesPatterns) {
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
    args.vecOperands.assign(vecWords.begin() + 1, vecWords.begin() + 1 + static_cast<std::ptrdiff_t>(uWanted));
    args.vecPatterns.assign(vecWords.begin() + 1 + static_cast<std::ptrdiff_t>(uWanted), vecWords.end());
    return true;
}
