/* Small X helper for the window scripts:
 *   xtool shot FILE [WINDOW [MARGIN]]   the screen (or the part a window covers, widened by
 *       MARGIN pixels on each side for popups at its edge) as a PNG
 *   xtool firstmap [-t SECONDS] PROGRAM [ARGUMENTS...]
 *       starts the program and prints the seconds from its start until the first window it
 *       owns (by _NET_WM_PID) is mapped, then ends it; exit status 1 when no window came.
 * Polling with xdotool or xwininfo costs a process start per look; map events cost nothing. */
#define _POSIX_C_SOURCE 200809L
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <errno.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double Now(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

/* A window that is gone before we ask about it is no error here. */
static int IgnoreErrors(Display* d, XErrorEvent* e) {
    (void)d;
    (void)e;
    return 0;
}

static unsigned Channel(unsigned long pixel, unsigned long mask) {
    if (mask == 0)
        return 0;
    int shift = 0;
    while (!(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    unsigned long value = (pixel >> shift) & mask;
    return (unsigned)(value * 255 / mask);
}

static int Shot(Display* d, const char* file, Window w, int margin) {
    Window root = DefaultRootWindow(d);
    XWindowAttributes ra;
    XGetWindowAttributes(d, root, &ra);
    int x = 0, y = 0, width = ra.width, height = ra.height;
    if (w != 0) {
        /* The window manager's frame, where there is one, shows the title as the user sees it. */
        for (;;) {
            Window parent = 0, top, *children = NULL;
            unsigned count = 0;
            if (!XQueryTree(d, w, &top, &parent, &children, &count))
                break;
            if (children)
                XFree(children);
            if (parent == 0 || parent == root)
                break;
            w = parent;
        }
        XWindowAttributes wa;
        Window child;
        if (!XGetWindowAttributes(d, w, &wa)) {
            fprintf(stderr, "xtool: no window 0x%lx\n", w);
            return 1;
        }
        XTranslateCoordinates(d, w, root, 0, 0, &x, &y, &child);
        x -= margin;
        y -= margin;
        width = wa.width + 2 * margin;
        height = wa.height + 2 * margin;
        /* Only the part on screen can be read from the root window. */
        if (x < 0) {
            width += x;
            x = 0;
        }
        if (y < 0) {
            height += y;
            y = 0;
        }
        if (x + width > ra.width)
            width = ra.width - x;
        if (y + height > ra.height)
            height = ra.height - y;
        if (width <= 0 || height <= 0) {
            fprintf(stderr, "xtool: window 0x%lx is off the screen\n", w);
            return 1;
        }
    }
    XImage* image = XGetImage(d, root, x, y, (unsigned)width, (unsigned)height, AllPlanes, ZPixmap);
    if (!image) {
        fprintf(stderr, "xtool: cannot read the screen\n");
        return 1;
    }
    FILE* out = fopen(file, "wb");
    if (!out) {
        fprintf(stderr, "xtool: %s: %s\n", file, strerror(errno));
        XDestroyImage(image);
        return 1;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
    png_infop info = png_create_info_struct(png);
    unsigned char* row = malloc((size_t)width * 3);
    if (!png || !info || !row || setjmp(png_jmpbuf(png))) {
        fprintf(stderr, "xtool: cannot write %s\n", file);
        png_destroy_write_struct(&png, &info);
        free(row);
        fclose(out);
        XDestroyImage(image);
        return 1;
    }
    png_init_io(png, out);
    png_set_IHDR(png, info, (png_uint_32)width, (png_uint_32)height, 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 9);
    png_write_info(png, info);
    for (int j = 0; j < height; ++j) {
        for (int i = 0; i < width; ++i) {
            unsigned long p = XGetPixel(image, i, j);
            row[i * 3] = (unsigned char)Channel(p, image->red_mask);
            row[i * 3 + 1] = (unsigned char)Channel(p, image->green_mask);
            row[i * 3 + 2] = (unsigned char)Channel(p, image->blue_mask);
        }
        png_write_row(png, row);
    }
    png_write_end(png, NULL);
    png_destroy_write_struct(&png, &info);
    free(row);
    XDestroyImage(image);
    return fclose(out) == 0 ? 0 : 1;
}

static long WindowPid(Display* d, Window w, Atom pidAtom) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = NULL;
    long pid = -1;
    if (XGetWindowProperty(d, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data && type == XA_CARDINAL && format == 32 && count == 1)
        pid = (long)*(unsigned long*)data;
    if (data)
        XFree(data);
    return pid;
}

static void EndChild(pid_t child) {
    kill(child, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (waitpid(child, NULL, WNOHANG) == child)
            return;
        struct timespec pause = {0, 20000000};
        nanosleep(&pause, NULL);
    }
    kill(child, SIGKILL);
    waitpid(child, NULL, 0);
}

static int FirstMap(Display* d, double timeout, char** argv) {
    Window root = DefaultRootWindow(d);
    Atom pidAtom = XInternAtom(d, "_NET_WM_PID", False);
    /* Listening starts before the program does, so no new top-level window is missed. */
    XSelectInput(d, root, SubstructureNotifyMask);
    XSync(d, False);

    double start = Now();
    pid_t child = fork();
    if (child < 0) {
        perror("xtool: fork");
        return 2;
    }
    if (child == 0) {
        execvp(argv[0], argv);
        perror("xtool: exec");
        _exit(127);
    }

    int fd = ConnectionNumber(d);
    double mapped = -1;
    Window first = 0;
    while (mapped < 0 && Now() - start < timeout) {
        if (waitpid(child, NULL, WNOHANG) == child) {
            fprintf(stderr, "xtool: the program ended without a window\n");
            return 1;
        }
        if (!XPending(d)) {
            struct pollfd p = {fd, POLLIN, 0};
            poll(&p, 1, 20);
            continue;
        }
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == CreateNotify) {
            Window w = e.xcreatewindow.window;
            XSelectInput(d, w, StructureNotifyMask);
            XSync(d, False);
            /* It may have been mapped before we asked to hear about it. */
            XWindowAttributes wa;
            if (XGetWindowAttributes(d, w, &wa) && wa.map_state != IsUnmapped &&
                WindowPid(d, w, pidAtom) == (long)child) {
                mapped = Now();
                first = w;
            }
        } else if (e.type == MapNotify) {
            if (WindowPid(d, e.xmap.window, pidAtom) == (long)child) {
                mapped = Now();
                first = e.xmap.window;
            }
        }
    }
    /* Which window it was, so a reader can tell the real first window from a stray one. */
    if (first != 0) {
        XWindowAttributes wa;
        char* name = NULL;
        XFetchName(d, first, &name);
        if (XGetWindowAttributes(d, first, &wa))
            fprintf(stderr, "first window 0x%lx \"%s\" %dx%d\n", first, name ? name : "", wa.width,
                    wa.height);
        if (name)
            XFree(name);
    }
    EndChild(child);
    if (mapped < 0) {
        fprintf(stderr, "xtool: no window within %.0f s\n", timeout);
        return 1;
    }
    printf("%.4f\n", mapped - start);
    return 0;
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr,
                "usage: xtool shot FILE [WINDOW [MARGIN]] | xtool firstmap [-t SECONDS] PROGRAM "
                "[ARGUMENTS...]\n");
        return 2;
    }
    Display* d = XOpenDisplay(NULL);
    if (!d) {
        fprintf(stderr, "xtool: cannot open the display\n");
        return 2;
    }
    XSetErrorHandler(IgnoreErrors);
    int rc;
    if (strcmp(argv[1], "shot") == 0) {
        rc = Shot(d, argv[2], argc > 3 ? (Window)strtoul(argv[3], NULL, 0) : 0,
                  argc > 4 ? atoi(argv[4]) : 0);
    } else if (strcmp(argv[1], "firstmap") == 0) {
        double timeout = 20;
        int first = 2;
        if (strcmp(argv[2], "-t") == 0 && argc > 4) {
            timeout = atof(argv[3]);
            first = 4;
        }
        rc = FirstMap(d, timeout, argv + first);
    } else {
        fprintf(stderr, "xtool: unknown command %s\n", argv[1]);
        rc = 2;
    }
    XCloseDisplay(d);
    return rc;
}
