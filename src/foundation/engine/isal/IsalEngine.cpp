// IsalEngine.cpp: what the ISA-L engine is: its name as the build saw it.
#include "foundation/Compression.h"

#if __has_include(<isa-l.h>)
#include <isa-l.h>
#endif

#define ISAL_TEXT2(x) #x
#define ISAL_TEXT(x) ISAL_TEXT2(x)

const char* EngineIsal::EngineName() {
#if defined(ISAL_MAJOR_VERSION) && defined(ISAL_MINOR_VERSION)
    return "ISA-L " ISAL_TEXT(ISAL_MAJOR_VERSION) "." ISAL_TEXT(ISAL_MINOR_VERSION);
#else
    // Older releases ship no version header.
    return "ISA-L";
#endif
}
