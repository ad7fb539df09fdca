// Writes the application-defaults file for the class "Dialvane" to the
// path given: the program's own fallback resource lines, one per line,
// under a comment. The build installs it in /etc/X11/app-defaults, so the
// file and the built-in lines never differ.
#include "app/app.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fputs("dialvane_app_defaults: usage: dialvane_app_defaults FILE\n", stderr);
        return 2;
    }
    FILE *out = std::fopen(argv[1], "w");
    if (!out) {
        std::fprintf(stderr, "%s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    std::fputs("! Dialvane: fonts, colours and the texts of the message dialogs.\n"
               "!\n"
               "! The toolkit reads this file instead of the program's built-in\n"
               "! lines, which are the same. Change a resource here for every user\n"
               "! of this machine (the file is kept on upgrades); a user's own\n"
               "! resources (xrdb -merge, or -xrm on the command line) take\n"
               "! precedence over it. In a message text, \\n is a line break.\n"
               "\n",
               out);
    for (String *line = fallback; *line; ++line) {
        std::fputs(*line, out);
        std::fputc('\n', out);
    }
    if (std::ferror(out) || std::fclose(out) != 0) {
        std::fprintf(stderr, "%s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    return 0;
}
