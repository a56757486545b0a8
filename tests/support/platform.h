#pragma once

#include "fs/fileservices.h"

#include <string>
#include <string_view>
#include <vector>

namespace kestrim::test {

/// Whether the test runs under Wine rather than Windows itself (Wine's ntdll
/// exports `wine_get_version`); never on POSIX. A test that Wine alone keeps
/// from passing skips with "Wine: " and the reason.
bool underWine();

/// Hides `path` as this platform hides a file: on Windows by its attribute;
/// on POSIX a name beginning with "." is hidden already and nothing is done.
void markHidden(const Path& path);

/// A program built with the tests, by its path relative to the folder of the
/// running test program: the build's own absolute paths are of the build
/// machine, which a test run under Wine on Windows does not read as such.
Path builtProgram(const Path& relative);

/// The lines of a program's output, without their line ends: "\n", or
/// "\r\n" as a program on Windows writes it to a stream in text mode. A last
/// line without its end counts too.
std::vector<std::string> outputLines(std::string_view output);

} // namespace kestrim::test
