// Stands in for the about-box program: the tests copy it as "about1.exe" into
// a folder of their own on the search path. It writes the name it was started
// by (its file name only) and each argument, one a line in UTF-8, into the
// file that KESTRIM_ABOUT_RECORD names; it writes a file beside that first
// and renames it, so the record appears whole. Answers 0 when it wrote it.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include <shellapi.h>
#else
#include <cstdlib>
#endif

namespace {

#ifdef _WIN32
std::string utf8(const wchar_t* text)
{
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(std::size_t(n > 0 ? n - 1 : 0), '\0');
    if (n > 1)
        ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    return out;
}
#endif

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> lines;
    std::filesystem::path record;
#ifdef _WIN32
    // The arguments as the starting program wrote them, not in the ANSI
    // code page.
    (void)argc;
    (void)argv;
    int count = 0;
    wchar_t** args = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!args)
        return 2;
    for (int i = 0; i < count; ++i)
        lines.push_back(utf8(i == 0 ? std::filesystem::path(args[i]).filename().c_str() : args[i]));
    ::LocalFree(args);
    const wchar_t* where = ::_wgetenv(L"KESTRIM_ABOUT_RECORD");
#else
    for (int i = 0; i < argc; ++i)
        lines.push_back(i == 0 ? std::filesystem::path(argv[i]).filename().string() : argv[i]);
    const char* where = std::getenv("KESTRIM_ABOUT_RECORD");
#endif
    if (!where)
        return 2;
    record = where;
    std::filesystem::path partial = record;
    partial += ".tmp";
    std::FILE* out = nullptr;
#ifdef _WIN32
    out = ::_wfopen(partial.c_str(), L"wb");
#else
    out = std::fopen(partial.c_str(), "wb");
#endif
    if (!out)
        return 2;
    for (const std::string& line : lines)
        std::fprintf(out, "%s\n", line.c_str());
    if (std::fclose(out) != 0)
        return 2;
    std::error_code ec;
    std::filesystem::rename(partial, record, ec);
    return ec ? 2 : 0;
}
