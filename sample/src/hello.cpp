// hello.cpp: a small source file for the sample folder.
#include <cstdio>

int main() {
    for (int i = 0; i < 3; ++i) std::printf("hello, archive %d\n", i);
    return 0;
}
