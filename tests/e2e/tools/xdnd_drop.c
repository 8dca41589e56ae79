/* Drops a file on an X window the way a file manager does, speaking the XDND protocol as its
 * source (xdotool cannot drag files). Usage: xdnd_drop <window id> <root x> <root y> <file URI>
 * Prints one line: "status <accepted 0|1> requested <0|1> finished <0|1>". */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>

/* Shared by send and pump: the connection, this program's own 1x1 window that acts as drag source
   and selection owner, and the window the drop is aimed at. */
static Display *display;
static Window source;
static Window target;
/* Filled by XInternAtoms in main in the order of the enum below, so each enum value indexes its
   own atom. */
static Atom atoms[9];
enum { A_Aware, A_Enter, A_Position, A_Status, A_Drop, A_Finished, A_Selection, A_ActionCopy, A_UriList };
/* Set by pump from the target's replies and printed at the end; status_seen also ends the wait
   after a position message. */
static int accepted, requested, finished, status_seen;

/* Sends one 32-bit-format XDND client message to the target. The first data word is always the
   source window, and the four arguments fill the rest. */
static void send(Atom type, long l1, long l2, long l3, long l4) {
    XEvent event;
    memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.display = display;
    event.xclient.window = target;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)source;
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = l3;
    event.xclient.data.l[4] = l4;
    /* With no event mask, the event goes to the client that created the target window. The flush
       pushes it out at once, because the program may block in select next. */
    XSendEvent(display, target, False, NoEventMask, &event);
    XFlush(display);
}

/* Handles the events that arrive within `ms` milliseconds, or until `until` is set. */
static void pump(int ms, const int *until, const char *uri) {
    const int fd = ConnectionNumber(display);
    /* Time is counted in 20 ms steps, not measured, so a 300 ms pump runs at most 15 rounds. A set
       `until` is checked only before each round. */
    for (int waited = 0; waited < ms && !(until && *until);) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == ClientMessage && event.xclient.message_type == atoms[A_Status]) {
                status_seen = 1;
                /* Bit 0 of the second word is the target's accept flag. */
                accepted = (event.xclient.data.l[1] & 1) != 0;
            } else if (event.type == ClientMessage && event.xclient.message_type == atoms[A_Finished]) {
                finished = 1;
            } else if (event.type == SelectionRequest) {
                XSelectionRequestEvent *request = &event.xselectionrequest;
                XEvent reply;
                memset(&reply, 0, sizeof reply);
                reply.xselection.type = SelectionNotify;
                reply.xselection.requestor = request->requestor;
                reply.xselection.selection = request->selection;
                reply.xselection.target = request->target;
                reply.xselection.time = request->time;
                reply.xselection.property = None;
                if (request->target == atoms[A_UriList]) {
                    requested = 1;
                    /* Writes the URI list as 8-bit text into the property the requestor named,
                       replacing what was there. */
                    XChangeProperty(display, request->requestor, request->property, atoms[A_UriList], 8,
                                    PropModeReplace, (const unsigned char *)uri, (int)strlen(uri));
                    reply.xselection.property = request->property;
                }
                /* The SelectionNotify tells the requestor that the property is ready, or that the
                   request was refused. */
                XSendEvent(display, request->requestor, False, NoEventMask, &reply);
                XFlush(display);
            }
        }
        fd_set set;
        FD_ZERO(&set);
        FD_SET(fd, &set);
        struct timeval step = {0, 20000};
        /* Waits up to 20 ms for the connection to become readable, so the loop does not spin. */
        select(fd + 1, &set, NULL, NULL, &step);
        waited += 20;
    }
}

int main(int argc, char **argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: %s <window id> <root x> <root y> <file URI>\n", argv[0]);
        return 2;
    }
    display = XOpenDisplay(NULL);
    if (display == NULL) {
        fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    /* Base 0 accepts the window id in hex with a 0x prefix or in decimal. */
    target = (Window)strtoul(argv[1], NULL, 0);
    const long x = strtol(argv[2], NULL, 10);
    const long y = strtol(argv[3], NULL, 10);
    char uri[4096];
    /* Lines of text/uri-list end in CRLF; snprintf cuts a longer URI at 4095 bytes. */
    snprintf(uri, sizeof uri, "%s\r\n", argv[4]);
    const char *names[9] = {"XdndAware",    "XdndEnter",     "XdndPosition",
                            "XdndStatus",   "XdndDrop",      "XdndFinished",
                            "XdndSelection", "XdndActionCopy", "text/uri-list"};
    XInternAtoms(display, (char **)names, 9, False, atoms);
    source = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    /* The source must own XdndSelection before the drop, or the target's conversion request would
       not reach pump. */
    XSetSelectionOwner(display, atoms[A_Selection], source, CurrentTime);

    /* The version the target speaks; one that has none is sent version 5 all the same. */
    long version = 5;
    Atom type;
    int format;
    unsigned long count;
    unsigned long after;
    unsigned char *data = NULL;
    /* XdndAware holds one atom, the highest version the target speaks. The version used is the
       smaller of that and 5, so a target offering 4 is sent 4. */
    if (XGetWindowProperty(display, target, atoms[A_Aware], 0, 1, False, XA_ATOM, &type, &format, &count,
                           &after, &data) == Success &&
        data != NULL && count == 1) {
        const long offered = (long)*(Atom *)data;
        if (offered < version) version = offered;
    }
    if (data != NULL) XFree(data);

    /* XdndEnter carries the version in the top byte of the second word and offers text/uri-list as
       the first type. */
    send(atoms[A_Enter], version << 24, (long)atoms[A_UriList], 0, 0);
    for (int step = 0; step < 3; ++step) {
        /* Packs root x into the high 16 bits and y into the low 16 bits, and asks for the copy
           action. x moves one pixel per step so the target sees motion. Once a status has arrived,
           pump returns at once, so later positions are sent without waiting. */
        send(atoms[A_Position], 0, ((x + step) << 16) | (y & 0xFFFF), CurrentTime, (long)atoms[A_ActionCopy]);
        pump(300, &status_seen, uri);
    }
    /* The drop is sent even if the target did not accept. pump then answers the selection request
       while it waits up to 3 s for XdndFinished. */
    send(atoms[A_Drop], 0, CurrentTime, 0, 0);
    pump(3000, &finished, uri);
    /* The exit status is 0 whatever happened; the caller reads this line instead. */
    printf("status %d requested %d finished %d\n", accepted, requested, finished);
    XCloseDisplay(display);
    return 0;
}
