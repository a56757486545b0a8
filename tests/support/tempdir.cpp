#include "tempdir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace kestrim::test {

namespace {

void check(bool ok, const std::string& what)
{
    if (!ok)
        throw std::system_error(errno, std::generic_category(), what);
}

} // namespace

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrim-test-XXXXXX").string();
    check(::mkdtemp(pattern.data()) != nullptr, "mkdtemp");
    path_ = pattern;
}

TempDir::~TempDir()
{
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

Path TempDir::createFile(const Path& name, const std::string& bytes,
                         std::optional<std::int64_t> mtime) const
{
    const Path full = *this / name;
    {
        std::ofstream out(full, std::ios::binary | std::ios::trunc);
        check(bool(out), "create " + full.string());
        out << bytes;
    }
    if (mtime)
        setModified(full, *mtime);
    return full;
}

Path TempDir::createDirectory(const Path& name) const
{
    const Path full = *this / name;
    check(::mkdir(full.c_str(), 0777) == 0, "mkdir " + full.string());
    return full;
}

Path TempDir::createSymlink(const Path& name, const Path& target) const
{
    const Path full = *this / name;
    check(::symlink(target.c_str(), full.c_str()) == 0, "symlink " + full.string());
    return full;
}

Path TempDir::createFifo(const Path& name) const
{
    const Path full = *this / name;
    check(::mkfifo(full.c_str(), 0666) == 0, "mkfifo " + full.string());
    return full;
}

std::optional<std::string> readFile(const Path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void setModified(const Path& path, std::int64_t seconds, long nanoseconds)
{
    const timespec times[2] = {{time_t(seconds), nanoseconds}, {time_t(seconds), nanoseconds}};
    check(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0,
          "utimensat " + path.string());
}

} // namespace kestrim::test
