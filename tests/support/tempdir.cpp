/*
 * Makes a uniquely named folder under /tmp, removes it again, and reads, writes and probes files;
 * one that cannot be opened reads as empty text, which is how process_state notices a process that
 * is gone.
 */
#include "tempdir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

TempDir::TempDir()
{
    char templ[] = "/tmp/dialvane-test-XXXXXX";
    if (!mkdtemp(templ))
        throw std::runtime_error("mkdtemp failed");
    path = templ;
}

TempDir::~TempDir()
{
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string &path, const std::string &text, unsigned mode)
{
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    }
    chmod(path.c_str(), mode);
}

bool file_exists(const std::string &path)
{
    return access(path.c_str(), F_OK) == 0;
}

char process_state(int pid)
{
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    // The command name may itself hold ')', so the last one counts: "7 (a) b) S 1" gives S.
    auto close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}
