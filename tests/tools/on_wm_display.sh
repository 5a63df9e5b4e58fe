#!/bin/sh
# Runs a window-manager test program on the display with a window manager
# and a compositor that scripts/test started (ST_WM_DISPLAY). Without one the
# program runs on the usual display and its tests skip.
if [ -n "${ST_WM_DISPLAY:-}" ]; then
  DISPLAY=$ST_WM_DISPLAY
  export DISPLAY
fi
exec "$@"
