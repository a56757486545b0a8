/*
 * Makes a scratch folder for a test and gives helpers to fill, read, resize, re-date and list what
 * is in it. The code exists twice: on Windows it calls Win32 with the long path form from
 * `SystemPath`, elsewhere it uses std::filesystem, streams and POSIX calls. The constructor sets
 * `path_`, and the create methods join names to it, so a parent folder must be created before what
 * goes inside. Failed setup steps throw std::system_error through `check`, while the destructors
 * ignore what they cannot remove.
 */
#include "tempdir.h"

#ifdef _WIN32
#include "win32path.h"

#include <windows.h>
#include <winioctl.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace kestrim::test {

namespace {

#ifdef _WIN32
void check(bool ok, const std::string& what)
{
    if (!ok)
        throw std::system_error(int(::GetLastError()), std::system_category(), what);
}

// Owns a handle of CreateFileW.
struct FileHandle {
    // `openFile` returns this as a temporary that initializes the caller's variable directly, so
    // no copy is made and the handle is closed once.
    HANDLE handle;
    explicit FileHandle(HANDLE h) : handle(h) {}
    ~FileHandle()
    {
        if (handle != INVALID_HANDLE_VALUE)
            ::CloseHandle(handle);
    }
};

// Names such as "CON" or "name." and paths past 260 characters need the
// system's own form; std::filesystem and the streams do not use it.
FileHandle openFile(const Path& path, DWORD access, DWORD disposition)
{
    // Sharing everything, deletion too, lets a test open, rename or delete the file while this
    // handle is open. The caller must compare the result with INVALID_HANDLE_VALUE.
    return FileHandle(::CreateFileW(SystemPath(path).c_str(), access,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Works depth first, because RemoveDirectoryW takes only an empty folder. Errors are ignored, and
// a path that is already gone ends the call early.
void removeAll(const std::wstring& path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return;
    // Windows refuses to delete a read-only file, so the attribute goes first.
    if (attributes & FILE_ATTRIBUTE_READONLY)
        ::SetFileAttributesW(path.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        ::DeleteFileW(path.c_str());
        return;
    }
    WIN32_FIND_DATAW data;
    const HANDLE find = ::FindFirstFileW((path + L"\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = data.cFileName;
            // Without this test the recursion would run on the folder itself and climb into its
            // parent.
            if (name != L"." && name != L"..")
                removeAll(path + L"\\" + name);
        } while (::FindNextFileW(find, &data));
        ::FindClose(find);
    }
    ::RemoveDirectoryW(path.c_str());
}
#else
void check(bool ok, const std::string& what)
{
    if (!ok)
        throw std::system_error(errno, std::generic_category(), what);
}
#endif

} // namespace

std::string nameText(const Path& name)
{
#ifdef _WIN32
    const std::u8string utf8 = name.u8string();
    return std::string(utf8.begin(), utf8.end());
#else
    return name.native();
#endif
}

#ifdef _WIN32
TempDir::TempDir()
{
    std::random_device random;
    for (int attempt = 0;; ++attempt) {
        const Path candidate = std::filesystem::temp_directory_path()
            / ("kestrim-test-" + std::to_string(random()));
        if (::CreateDirectoryW(SystemPath(candidate).c_str(), nullptr)) {
            path_ = candidate;
            return;
        }
        // Only a name already taken leads to another try; any other error throws at once. Attempts
        // 0 to 99 may collide and go on, and a collision at attempt 100 throws.
        check(::GetLastError() == ERROR_ALREADY_EXISTS && attempt < 100, "CreateDirectoryW");
    }
}

TempDir::~TempDir()
{
    removeAll(SystemPath(path_));
}

Path TempDir::createFile(const Path& name, const std::string& bytes,
                         std::optional<std::int64_t> mtime) const
{
    const Path full = *this / name;
    {
        // The inner block closes the handle before `setModified` opens the file again, so the
        // write cannot disturb the time set afterwards.
        const FileHandle file = openFile(full, GENERIC_WRITE, CREATE_ALWAYS);
        check(file.handle != INVALID_HANDLE_VALUE, "create " + full.string());
        DWORD written = 0;
        check(::WriteFile(file.handle, bytes.data(), DWORD(bytes.size()), &written, nullptr)
                  && written == bytes.size(),
              "write " + full.string());
    }
    if (mtime)
        setModified(full, *mtime);
    return full;
}

Path TempDir::createDirectory(const Path& name) const
{
    const Path full = *this / name;
    check(::CreateDirectoryW(SystemPath(full).c_str(), nullptr), "mkdir " + full.string());
    return full;
}

// A folder that cannot be searched gives an empty list here, while the POSIX version throws.
std::vector<std::string> entryNames(const Path& folder)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAW data;
    const HANDLE find = ::FindFirstFileW((SystemPath(folder) + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do {
        const std::wstring name = data.cFileName;
        if (name != L"." && name != L"..")
            names.push_back(nameText(name));
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
    return names;
}

std::optional<std::string> readFile(const Path& path)
{
    const FileHandle file = openFile(path, GENERIC_READ, OPEN_EXISTING);
    if (file.handle == INVALID_HANDLE_VALUE)
        return std::nullopt;
    std::string content;
    char buffer[65536];
    DWORD n = 0;
    // At the end of the file ReadFile succeeds with `n` at 0, which ends the loop.
    while (::ReadFile(file.handle, buffer, sizeof buffer, &n, nullptr) && n > 0)
        content.append(buffer, n);
    return content;
}

void setModified(const Path& path, std::int64_t seconds, long nanoseconds)
{
    // FILETIME counts 100 ns ticks from 1601, so the seconds between 1601 and 1970 are added
    // first. With `seconds` 0 and `nanoseconds` 250 this gives 116,444,736,000,000,000 + 2 ticks;
    // the 50 ns left over are dropped.
    const std::uint64_t ticks = std::uint64_t(seconds + 11'644'473'600) * 10'000'000
        + std::uint64_t(nanoseconds / 100);
    FILETIME time{DWORD(ticks), DWORD(ticks >> 32)};
    // The right to write attributes is enough, so a read-only file can be dated too. The creation
    // time stays, and the access time gets the same value as the modification time.
    const FileHandle file = openFile(path, FILE_WRITE_ATTRIBUTES, OPEN_EXISTING);
    check(file.handle != INVALID_HANDLE_VALUE && ::SetFileTime(file.handle, nullptr, &time, &time),
          "SetFileTime " + path.string());
}

void setSize(const Path& path, std::int64_t size)
{
    const FileHandle file = openFile(path, GENERIC_WRITE, OPEN_EXISTING);
    check(file.handle != INVALID_HANDLE_VALUE, "open " + path.string());
    // The file is marked sparse before it grows, so the new range need not take disk space.
    // DeviceIoControl needs this variable because no OVERLAPPED is passed.
    DWORD unused = 0;
    // Not every file system keeps holes; the size is what matters.
    ::DeviceIoControl(file.handle, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &unused, nullptr);
    LARGE_INTEGER end;
    end.QuadPart = size;
    // SetEndOfFile cuts or extends at the current file position, so the pointer has to move first.
    check(::SetFilePointerEx(file.handle, end, nullptr, FILE_BEGIN) && ::SetEndOfFile(file.handle),
          "SetEndOfFile " + path.string());
}
#else
TempDir::TempDir()
{
    // mkdtemp writes the name it chose over the X's, so the pattern must be a string of its own
    // that can be changed.
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrim-test-XXXXXX").string();
    check(::mkdtemp(pattern.data()) != nullptr, "mkdtemp");
    path_ = pattern;
}

TempDir::~TempDir()
{
    // The overload with an error code keeps the destructor from throwing on a failed removal.
    // remove_all deletes a symlink itself and leaves its target alone.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

Path TempDir::createFile(const Path& name, const std::string& bytes,
                         std::optional<std::int64_t> mtime) const
{
    const Path full = *this / name;
    {
        // Leaving the block flushes and closes the stream. If the bytes were still buffered when
        // `setModified` ran, their later write would replace the time it set.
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
    // `target` is stored as given, neither joined to the folder nor checked: a relative one is
    // resolved from the link's own folder, and a dangling link can be made.
    check(::symlink(target.c_str(), full.c_str()) == 0, "symlink " + full.string());
    return full;
}

Path TempDir::createFifo(const Path& name) const
{
    const Path full = *this / name;
    // Opening a FIFO for reading waits for a writer, so `readFile` on it blocks until one comes.
    check(::mkfifo(full.c_str(), 0666) == 0, "mkfifo " + full.string());
    return full;
}

std::vector<std::string> entryNames(const Path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().native());
    return names;
}

std::optional<std::string> readFile(const Path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream content;
    // An empty file sets the fail bit of `content`, but `str()` still answers an empty string,
    // distinct from the nullopt of a file that did not open.
    content << in.rdbuf();
    return content.str();
}

void setModified(const Path& path, std::int64_t seconds, long nanoseconds)
{
    const timespec times[2] = {{time_t(seconds), nanoseconds}, {time_t(seconds), nanoseconds}};
    // The flag dates a symlink itself instead of its target.
    check(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0,
          "utimensat " + path.string());
}

void setSize(const Path& path, std::int64_t size)
{
    check(::truncate(path.c_str(), size) == 0, "truncate " + path.string());
}
#endif

} // namespace kestrim::test
