// The program's own copy of the values it wrote into the resolver and
// options files: the system files are the machine's again after each call,
// and the next start still shows the last Connect's values.
#include "system_files/system_files.h"

#include "report/report.h"

#include <cerrno>
#include <sys/stat.h>

std::string own_copy_path(const std::string &system_file)
{
    const std::string::size_type record_slash = file_written.rfind('/');
    const std::string folder =
        record_slash == std::string::npos ? std::string() : file_written.substr(0, record_slash + 1);
    const std::string::size_type slash = system_file.rfind('/');
    return folder + system_file.substr(slash == std::string::npos ? 0 : slash + 1) + ".last";
}

bool write_own_copy(const std::string &system_file, const std::string &text)
{
    const std::string path = own_copy_path(system_file);
    const std::string::size_type slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0 &&
        mkdir(path.substr(0, slash).c_str(), 0700) != 0 && errno != EEXIST) {
        report_error(path.substr(0, slash), errno);
        return false;
    }
    int err = 0;
    if (!replace_atomically(path, text, 0600, true, err)) {
        report_error(path, err);
        return false;
    }
    return true;
}

std::string values_path(const std::string &system_file)
{
    const std::string copy = own_copy_path(system_file);
    struct stat st;
    return lstat(copy.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? copy : system_file;
}
