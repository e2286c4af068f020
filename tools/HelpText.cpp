// HelpText.cpp: the usage lines and --help's columns, wrapped to a terminal's width.
#include "HelpText.h"

#include <cstddef>
#include <vector>

#include "OptionTable.h"

namespace {

// The widest a line gets; a word longer than a line still gets one of its own.
const size_t LINE_COLUMNS = 92;
// Where the second column of --help starts.
const size_t TEXT_COLUMN = 31;

// Appends strWords to strOut, whose last line has uColumn characters so far, breaking at spaces
// before LINE_COLUMNS; each new line starts with uIndent spaces.
void AppendWrapped(std::string& strOut, size_t uColumn, size_t uIndent, const std::string& strWords) {
    size_t uAt = 0;
    bool bLineHasWord = false;
    while (uAt < strWords.size()) {
        size_t uEnd = strWords.find(' ', uAt);
        if (uEnd == std::string::npos) uEnd = strWords.size();
        const size_t uLength = uEnd - uAt;
        if (bLineHasWord && uColumn + 1 + uLength > LINE_COLUMNS) {
            strOut += "\n" + std::string(uIndent, ' ');
            uColumn = uIndent;
            bLineHasWord = false;
        }
        if (bLineHasWord) {
            strOut += ' ';
            ++uColumn;
        }
        strOut.append(strWords, uAt, uLength);
        uColumn += uLength;
        bLineHasWord = true;
        uAt = uEnd + 1;
    }
    strOut += '\n';
}

// One line of the two columns: the name, then the text from TEXT_COLUMN on (or from the next line
// on, when the name reaches that far).
void AppendColumns(std::string& strOut, const std::string& strName, const std::string& strText) {
    std::string strLine = "  " + strName;
    if (strLine.size() + 1 > TEXT_COLUMN) {
        strOut += strLine + "\n";
        strLine.clear();
    }
    strLine.append(TEXT_COLUMN - strLine.size(), ' ');
    strOut += strLine;
    AppendWrapped(strOut, TEXT_COLUMN, TEXT_COLUMN, strText);
}

std::string Operands(const CommandSpec& command) {
    std::string strOperands;
    for (const char* pszOperand : command.vecOperands) strOperands += std::string(" ") + pszOperand;
    if (command.bTakesPatterns) strOperands += " [PATTERN]...";
    return strOperands;
}

// "zip, unzip, test: " for an option some commands alone take; empty for one all or none take.
std::string ForWhich(const OptionSpec& option) {
    if (option.uCommands == 0 || option.uCommands == FOR_EVERY) return std::string();
    std::string strWhich;
    for (const CommandSpec& command : Commands())
        if (option.uCommands & command.uBit) strWhich += std::string(strWhich.empty() ? "" : ", ") + command.pszWord;
    return strWhich + ": ";
}

std::string OptionName(const OptionSpec& option) {
    std::string strName;
    if (option.cShort == '0')
        strName = "-0 .. -9";
    else if (option.cShort != '\0')
        strName = std::string("-") + option.cShort;
    if (option.pszLong != nullptr) strName += (strName.empty() ? "" : ", ") + std::string(option.pszLong);
    if (option.pszValue != nullptr) strName += std::string(" ") + option.pszValue;
    return strName;
}

}  // namespace

std::string UsageText() {
    std::string strUsage;
    const char* pszLead = "usage: ";
    for (const CommandSpec& command : Commands()) {
        const std::string strStart = std::string(pszLead) + "folderpack " + command.pszWord;
        std::string strWords;
        for (const OptionSpec& option : Options())
            if ((option.uCommands & command.uBit) && option.pszUsage != nullptr)
                strWords += std::string(" [") + option.pszUsage + "]" + (option.bRepeats ? "..." : "");
        strWords += Operands(command);
        strUsage += strStart + " ";
        AppendWrapped(strUsage, strStart.size() + 1, strStart.size() + 1, strWords.substr(1));
        pszLead = "       ";
    }
    std::string strAlone;
    for (const OptionSpec& option : Options())
        if (option.uCommands == 0 && option.pfnTake != nullptr && option.pszLong != nullptr)
            strAlone += std::string(strAlone.empty() ? "" : " | ") + option.pszLong;
    return strUsage + pszLead + "folderpack " + strAlone + "\n";
}

std::string HelpText() {
    std::string strHelp = UsageText() + "\n";
    for (const CommandSpec& command : Commands()) AppendColumns(strHelp, command.pszWord + Operands(command), command.pszHelp);
    strHelp += "\n";
    for (const OptionSpec& option : Options()) AppendColumns(strHelp, OptionName(option), ForWhich(option) + option.pszHelp);
    const std::string strNotes = HELP_NOTES;
    size_t uAt = 0;
    while (uAt < strNotes.size()) {
        size_t uEnd = strNotes.find('\n', uAt);
        if (uEnd == std::string::npos) uEnd = strNotes.size();
        // Each paragraph after an empty line.
        if (uEnd > uAt) {
            strHelp += "\n";
            AppendWrapped(strHelp, 0, 0, strNotes.substr(uAt, uEnd - uAt));
        }
        uAt = uEnd + 1;
    }
    return strHelp;
}
