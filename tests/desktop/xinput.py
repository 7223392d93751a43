#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Clicks and key presses on the X display in $DISPLAY, through the XTEST
extension (libXtst), and what a window manager does to windows (placing,
closing), for scripts/desktop-check.sh and scripts/obs-record-check.sh: they
bring a program's panels up before a screenshot and close it, where no window
manager or xdotool is at hand.

    xinput.py STEP...   each STEP one of
      click:X,Y         move the pointer to X,Y and press and release button 1
      move:X,Y          move the pointer
      key:NAME          press and release a key (an X keysym name: Return, F11,
                        ctrl+a, ...)
      type:TEXT         type TEXT, letters, digits and blanks
      wait:SECONDS      pause
      close:WINDOW      ask the window WINDOW (an X window id, 0x...) to close,
                        as a window manager's close button does
                        (WM_DELETE_WINDOW)
      place:WINDOW,X,Y,W,H
                        move the window WINDOW to X,Y and make it W by H, as
                        a window manager would
"""
import ctypes
import ctypes.util
import sys
import time

x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
xtst = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XStringToKeysym.restype = ctypes.c_ulong
x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
x11.XKeysymToKeycode.restype = ctypes.c_ubyte
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XInternAtom.restype = ctypes.c_ulong
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XMoveResizeWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                  ctypes.c_uint]
x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]

class ClientMessage(ctypes.Structure):
    # XClientMessageEvent, padded to the size of an XEvent.
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]


MODIFIERS = {"ctrl": "Control_L", "shift": "Shift_L", "alt": "Alt_L"}


def keycode(display, name):
    code = x11.XKeysymToKeycode(display, x11.XStringToKeysym(name.encode()))
    if not code:
        sys.exit("xinput.py: no key %r" % name)
    return code


def press(display, combo):
    *mods, key = combo.split("+")
    codes = [keycode(display, MODIFIERS.get(m, m)) for m in mods] + [keycode(display, key)]
    for code in codes:
        xtst.XTestFakeKeyEvent(display, code, True, 0)
    for code in reversed(codes):
        xtst.XTestFakeKeyEvent(display, code, False, 0)
    x11.XFlush(display)
    time.sleep(0.05)


def close(display, window):
    event = ClientMessage(type=33, window=window, format=32,  # ClientMessage
                          message_type=x11.XInternAtom(display, b"WM_PROTOCOLS", False))
    event.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", False)
    if not x11.XSendEvent(display, window, False, 0, ctypes.byref(event)):
        sys.exit("xinput.py: cannot send to window %#x" % window)
    x11.XFlush(display)


def main(steps):
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("xinput.py: cannot open the display")
    for step in steps:
        what, _, arg = step.partition(":")
        if what in ("click", "move"):
            x, y = (int(v) for v in arg.split(","))
            xtst.XTestFakeMotionEvent(display, -1, x, y, 0)
            x11.XFlush(display)
            time.sleep(0.2)
            if what == "click":
                xtst.XTestFakeButtonEvent(display, 1, True, 0)
                xtst.XTestFakeButtonEvent(display, 1, False, 0)
                x11.XFlush(display)
                time.sleep(0.2)
        elif what == "key":
            press(display, arg)
        elif what == "type":
            for ch in arg:
                press(display, "space" if ch == " " else ch)
        elif what == "close":
            close(display, int(arg, 0))
        elif what == "place":
            window, x, y, w, h = (int(v, 0) for v in arg.split(","))
            x11.XMoveResizeWindow(display, window, x, y, w, h)
            x11.XFlush(display)
            time.sleep(0.5)
        elif what == "wait":
            time.sleep(float(arg))
        else:
            sys.exit("xinput.py: unknown step %r" % step)


if __name__ == "__main__":
    main(sys.argv[1:])
