# Sourced by the scripts of this folder once $work names their work folder:
# the folder made and given in full, the wine prefix beside it (made once,
# kept between runs, so that only the first run pays for it) and a
# persistent wine server, so that each program starts in a fraction of a
# second.
mkdir -p "$work"
work=$(cd "$work" && pwd)
export WINEPREFIX="${WINEPREFIX:-$work/../wineprefix}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -d "$WINEPREFIX" ]; then
  wineboot -i >/dev/null 2>&1 || true
fi
wineserver -p 2>/dev/null || true
