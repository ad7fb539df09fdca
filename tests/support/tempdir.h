// A throw-away folder, removed with everything in it at destruction.
#pragma once

#include <string>

struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    std::string operator/(const std::string &name) const { return path + "/" + name; }
};

std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &text, unsigned mode = 0644);
bool file_exists(const std::string &path);
// The state letter of process pid from /proc ('R', 'S', 'Z', ...), 0 when it
// is gone.
char process_state(int pid);
