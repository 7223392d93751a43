#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Clicks and key presses on the X display in $DISPLAY, through the XTEST
extension (libXtst), for scripts/desktop-check.sh: it brings an editor's panels
up before a screenshot, where no window manager or xdotool is at hand.

    xinput.py STEP...   each STEP one of
      click:X,Y         move the pointer to X,Y and press and release button 1
      move:X,Y          move the pointer
      key:NAME          press and release a key (an X keysym name: Return, F11,
                        ctrl+a, ...)
      type:TEXT         type TEXT, letters, digits and blanks
      wait:SECONDS      pause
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
xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]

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
        elif what == "wait":
            time.sleep(float(arg))
        else:
            sys.exit("xinput.py: unknown step %r" % step)


if __name__ == "__main__":
    main(sys.argv[1:])
