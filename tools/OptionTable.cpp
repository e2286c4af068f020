// OptionTable.cpp: the commands and options, what each takes and says, and how each is taken in.
#include "OptionTable.h"

#include <cstdlib>

using ZipInterface::ReplacePolicy;

namespace {

// More threads than any machine offers the tool would only be a typing mistake.
const unsigned long MOST_THREADS = 4096;

bool TakeQuiet(Arguments& args, char, const std::string&, std::string&) {
    args.bQuiet = true;
    return true;
}

bool TakeVerbose(Arguments& args, char, const std::string&, std::string&) {
    args.bVerbose = true;
    return true;
}

bool TakeLevel(Arguments& args, char cShort, const std::string&, std::string&) {
    args.nLevel = cShort - '0';
    return true;
}

bool TakePolicy(Arguments& args, ReplacePolicy policy, std::string& strError) {
    if (args.replacePolicy != ReplacePolicy::Always && args.replacePolicy != policy) {
        strError = "-n and -u exclude each other";
        return false;
    }
    args.replacePolicy = policy;
    return true;
}

bool TakeNever(Arguments& args, char, const std::string&, std::string& strError) {
    return TakePolicy(args, ReplacePolicy::Never, strError);
}

bool TakeIfNewer(Arguments& args, char, const std::string&, std::string& strError) {
    return TakePolicy(args, ReplacePolicy::IfNewer, strError);
}

bool TakeThreads(Arguments& args, char, const std::string& strValue, std::string& strError) {
    char* pEnd = nullptr;
    const unsigned long uThreads = std::strtoul(strValue.c_str(), &pEnd, 10);
    if (strValue.empty() || strValue[0] < '0' || strValue[0] > '9' || *pEnd != '\0' || uThreads > MOST_THREADS) {
        strError = "-j takes a number of threads from 0 to " + std::to_string(MOST_THREADS) + ", not '" + strValue + "'";
        return false;
    }
    args.uThreads = static_cast<unsigned>(uThreads);
    return true;
}

bool TakeExclude(Arguments& args, char, const std::string& strValue, std::string&) {
    args.vecExclude.push_back(strValue);
    return true;
}

bool TakeInclude(Arguments& args, char, const std::string& strValue, std::string&) {
    args.vecInclude.push_back(strValue);
    return true;
}

bool TakeHelp(Arguments& args, char, const std::string&, std::string&) {
    args.bHelp = true;
    return true;
}

bool TakeVersion(Arguments& args, char, const std::string&, std::string&) {
    args.bVersion = true;
    return true;
}

}  // namespace

const std::vector<CommandSpec>& Commands() {
    static const std::vector<CommandSpec> kCommands = {
        {"zip", Command::Zip, FOR_ZIP, {"SOURCE_FOLDER", "ARCHIVE"}, false,
         "packs every file below SOURCE_FOLDER into a new ZIP archive (Deflate, level 1 unless "
         "-0 .. -9 say otherwise), replacing ARCHIVE if it exists"},
        {"unzip", Command::Unzip, FOR_UNZIP, {"ARCHIVE", "DEST_FOLDER"}, true,
         "unpacks ARCHIVE (the entries a PATTERN names, or all) into DEST_FOLDER, creating that "
         "folder and its parents if needed; a same-named file is replaced only by a complete, "
         "verified entry, and a read-only one is kept"},
        {"list", Command::List, FOR_LIST, {"ARCHIVE"}, true, "lists the entries: size, date, time and name"},
        {"test", Command::Test, FOR_TEST, {"ARCHIVE"}, true, "reads every entry and checks its CRC-32, writing nothing"},
    };
    return kCommands;
}

const std::vector<OptionSpec>& Options() {
    static const std::vector<OptionSpec> kOptions = {
        {'q', "--quiet", nullptr, FOR_EVERY, "-q", false,
         "no progress line and no summary (warnings still show); with list, no header and "
         "footer: the entries' lines alone",
         TakeQuiet},
        {'v', "--verbose", nullptr, FOR_EVERY, "-v", false,
         "names each entry as it is done; with zip, also an archive it replaced; with list, also "
         "the compressed size, method, ratio and CRC-32",
         TakeVerbose},
        {'0', nullptr, nullptr, FOR_ZIP, "-0..-9", false,
         "-0 stores every file as it is; -1 (the default) deflates fastest ... -9 smallest", TakeLevel},
        {'n', nullptr, nullptr, FOR_UNZIP, "-n | -u", false,
         "keeps every existing file (with a warning) instead of replacing it", TakeNever},
        {'u', nullptr, nullptr, FOR_UNZIP, nullptr, false,
         "replaces an existing file only by a newer entry, else keeps it (with a warning)", TakeIfNewer},
        {'j', nullptr, "N", FOR_ZIP | FOR_UNZIP | FOR_TEST, "-j N", false,
         "works on N threads (default 0: as many as the processors the process may use; -j 1 "
         "for the calling thread alone)",
         TakeThreads},
        {'x', nullptr, "PATTERN", FOR_ZIP, "-x PATTERN", true,
         "leaves out the files and folders whose path below SOURCE_FOLDER matches (\"*.o\", "
         "\"build/*\"); repeatable",
         TakeExclude},
        {'i', nullptr, "PATTERN", FOR_ZIP, "-i PATTERN", true,
         "takes only the files whose path matches an -i PATTERN (\"*.c\"), with the folders on "
         "their way; repeatable",
         TakeInclude},
        {'h', "--help", nullptr, 0, nullptr, false, "prints this text", TakeHelp},
        {'\0', "--version", nullptr, 0, nullptr, false, "prints the library's version and its Deflate engine",
         TakeVersion},
        {'\0', "--", nullptr, 0, nullptr, false, "ends the options: later words are operands", nullptr},
    };
    return kOptions;
}

const char HELP_NOTES[] =
    "A PATTERN is a name or a shell-style pattern, matched against the whole path below the folder "
    "or the whole entry name: '*' is any characters, '/' included (\"**\" the same, for any depth), "
    "'?' one character, [abc] or [a-c] one of a set, [!a] one not in it; quote it, so that the "
    "shell leaves it alone. A PATTERN that matches no entry gets a warning.\n"
    "\n"
    "A progress line is drawn on standard error when it is a terminal. Ctrl+C stops the work "
    "cleanly: no half-written archive or file is left.\n"
    "\n"
    "exit status: 0 when everything was done; 1 on a failure or a cancel (a one-line message goes "
    "to standard error); 2 for bad usage; 3 when the work was done but something was left out or "
    "kept, or a PATTERN matched nothing (each named in a warning)\n";
