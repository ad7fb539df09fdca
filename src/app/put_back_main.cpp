/*
 * Runs run_put_back on the command line; its result is the exit status.
 */
#include "link/link.h"

int main(int argc, char **argv)
{
    return run_put_back(argc, argv);
}
