#pragma once

#include "fs/fileservices.h"
#include "fs/timeresolution.h"

namespace kestrim {

/// Whether the last-modified times of two files count as different at
/// `resolution`. At Second they differ when they fall in different whole
/// seconds. At TwoSeconds (either file is on FAT) they differ only when they
/// are two seconds or more apart: FAT rounds a time down or up to an even
/// second, so a file copied there lands less than two seconds from its
/// source's time, whichever way the system that wrote it rounds.
bool TimesDiffer(const FileInfo& a, const FileInfo& b, TimeResolution resolution);

/// The coarser of two resolutions: the one that a pair of files, one from
/// each, is compared at.
TimeResolution Coarser(TimeResolution a, TimeResolution b);

} // namespace kestrim
