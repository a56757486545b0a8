#include "launch/helpdocument.h"

#ifndef KESTRIM_HELP_FROM_BINDIR
#error "KESTRIM_HELP_FROM_BINDIR must be set by the build"
#endif

namespace kestrim {

Path helpDocumentPath(const Path& programFolder)
{
    const Path candidates[] = {
        JoinPath(programFolder, kHelpDocumentName),
        // Normalised, so the desktop is handed a plain path without "..".
        (programFolder / KESTRIM_HELP_FROM_BINDIR / kHelpDocumentName).lexically_normal(),
    };
    for (const Path& candidate : candidates) {
        Failure failure;
        if (ProbeFile(candidate, failure))
            return candidate;
    }
    return {};
}

} // namespace kestrim
