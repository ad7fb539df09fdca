/*
 * Exits with the status launch returns, unless closing its dialog exits first.
 */
#include "app/app.h"

int main(int argc, char **argv)
{
    return launch(argc, argv);
}
