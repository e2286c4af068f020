// folderpack.cpp: the command-line host program.
#include <cstdio>

int main() {
    std::fputs("usage: folderpack zip SOURCE_FOLDER ARCHIVE\n", stderr);
    return 2;
}
