// folderpack.cpp: the command-line host program: reads the command line and runs the command.
#include <FolderPack.h>

#include <cstdio>
#include <string>

#include "Arguments.h"
#include "Commands.h"
#include "HelpText.h"
#include "Interrupt.h"
#include "Messages.h"
#include "Report.h"

using ZipInterface::CFolderPack;

int main(int argc, char** argv) {
    Arguments args;
    std::string strError;
    if (!ParseArguments(argc, argv, args, strError)) {
        PrintError(strError);
        std::fputs(UsageText().c_str(), stderr);
        return Exit::Usage;
    }
    if (args.command == Command::Help) {
        std::fputs(HelpText().c_str(), stdout);
        return Exit::Done;
    }
    if (args.command == Command::Version) {
        std::printf("folderpack %s (Deflate: %s)\n", FOLDERPACK_VERSION_TEXT, FOLDERPACK_ENGINE_TEXT);
        return Exit::Done;
    }

    CatchInterrupts();
    CFolderPack* pPack = CFolderPack::CreateInstance();
    if (pPack == nullptr) {
        PrintError("the packing object could not be made");
        return Exit::Failed;
    }
    int nStatus = Exit::Failed;
    switch (args.command) {
        case Command::Zip: nStatus = RunZip(*pPack, args); break;
        case Command::Unzip: nStatus = RunUnzip(*pPack, args); break;
        case Command::List: nStatus = RunList(*pPack, args); break;
        case Command::Test: nStatus = RunTest(*pPack, args); break;
        case Command::Help:
        case Command::Version: break;
    }
    CFolderPack::ReleaseInstance();
    return nStatus;
}
