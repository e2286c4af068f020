// Commands.h: the tool's commands, each returning the exit status.
#pragma once

#include <FolderPack.h>

#include "Arguments.h"

int RunZip(ZipInterface::CFolderPack& pack, const Arguments& args);
int RunUnzip(ZipInterface::CFolderPack& pack, const Arguments& args);
int RunTest(ZipInterface::CFolderPack& pack, const Arguments& args);
int RunList(ZipInterface::CFolderPack& pack, const Arguments& args);
