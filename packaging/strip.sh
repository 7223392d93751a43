#!/bin/sh
# SPDX-License-Identifier: MIT
# The strip of the packaged files (CMAKE_STRIP): as Debian's dh_strip, the
# compiler's .comment section goes too.
exec strip --remove-section=.comment --remove-section=.note "$@"
