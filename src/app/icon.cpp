// The icon a shell gives the window manager, read from the XPM file_icon.
#include "app/app.h"

#include <X11/Shell.h>
#include <X11/Xatom.h>
#include <X11/xpm.h>
#include <strings.h>
#include <vector>

namespace {

// The colour of one XPM colour entry as ARGB; None is fully transparent.
unsigned long argb(Display *dpy, Colormap colormap, const XpmColor &entry)
{
    const char *name = entry.c_color    ? entry.c_color
                       : entry.g_color  ? entry.g_color
                       : entry.g4_color ? entry.g4_color
                                        : entry.m_color;
    XColor colour;
    if (!name || strcasecmp(name, "None") == 0 || !XParseColor(dpy, colormap, name, &colour))
        return 0;
    return 0xff000000ul | (static_cast<unsigned long>(colour.red >> 8) << 16) |
           (static_cast<unsigned long>(colour.green >> 8) << 8) | (colour.blue >> 8);
}

} // namespace

void set_window_icon(Widget shell)
{
    XpmImage image;
    if (XpmReadFileToXpmImage(const_cast<char *>(file_icon.c_str()), &image, nullptr) != XpmSuccess)
        return;
    Display *dpy = XtDisplay(shell);
    Screen *screen = XtScreen(shell);

    // WM_HINTS: a pixmap of the screen's depth and a mask of its opaque pixels.
    Pixmap pixmap = 0, mask = 0;
    XpmAttributes attributes;
    attributes.valuemask = XpmVisual | XpmColormap | XpmDepth;
    attributes.visual = DefaultVisualOfScreen(screen);
    attributes.colormap = DefaultColormapOfScreen(screen);
    attributes.depth = DefaultDepthOfScreen(screen);
    if (XpmCreatePixmapFromXpmImage(dpy, RootWindowOfScreen(screen), &image, &pixmap, &mask,
                                    &attributes) == XpmSuccess) {
        XtVaSetValues(shell, XtNiconPixmap, pixmap, XtNiconMask, mask, nullptr);
        XpmFreeAttributes(&attributes);
    }

    // _NET_WM_ICON: width, height, then one ARGB value per pixel, row by row.
    std::vector<unsigned long> colours;
    for (unsigned i = 0; i < image.ncolors; i++)
        colours.push_back(argb(dpy, DefaultColormapOfScreen(screen), image.colorTable[i]));
    std::vector<unsigned long> data = {image.width, image.height};
    for (unsigned i = 0; i < image.width * image.height; i++)
        data.push_back(image.data[i] < colours.size() ? colours[image.data[i]] : 0);
    XChangeProperty(dpy, XtWindow(shell), XInternAtom(dpy, "_NET_WM_ICON", False), XA_CARDINAL,
                    32, PropModeReplace, reinterpret_cast<unsigned char *>(data.data()),
                    static_cast<int>(data.size()));
    XpmFreeXpmImage(&image);
}
