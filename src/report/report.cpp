/*
 * Formats each report into stdio's stderr and flushes before returning.
 */
#include "report/report.h"

#include <cstdio>
#include <cstring>

void report_error(const std::string &label, int err)
{
    std::fprintf(stderr, "%s: %s\n", label.c_str(), std::strerror(err));
    // A forked child may leave by _exit, which flushes no stdio buffers.
    std::fflush(stderr);
}

void report_message(const std::string &label, const std::string &message)
{
    std::fprintf(stderr, "%s: %s\n", label.c_str(), message.c_str());
    std::fflush(stderr);
}
