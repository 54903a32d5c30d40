# The Wine environment of every Windows program this project runs (scripts/run and the test
# runner): sourced, not run. The caller sets WINEPREFIX.
# TAV_WINEDEBUG gives Wine debug channels for a look at one run (say +loaddll,+timestamp).
export WINEDEBUG=${TAV_WINEDEBUG:--all}
# No Mono or Gecko installer; and no debugger, which would wait for ever on a crashing program.
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
export WINEARCH=win64

# start_virtual_display <fd file>: starts Xvfb in the background, writes its display number to
# <fd file> and echoes its pid once the number is there (or Xvfb has ended, or a minute has
# passed: the file is then empty). The caller exports DISPLAY=":<number>".
# Xvfb runs in a session of its own: a Ctrl-C in the caller's terminal reaches the caller alone,
# which ends Wine's programs before their display, rather than all of them at once.
start_virtual_display() {
  local fd_file=$1
  rm -f "$fd_file"
  # Started without the caller's descriptors 3 to 9, which it would otherwise hold for its life.
  # The new session is made in the process that then becomes Xvfb, so that the pid is Xvfb's; a
  # caller with job control has put it in a group of its own already, where setsid is refused.
  python3 -c 'import os, sys
try:
    os.setsid()
except OSError:
    pass
os.execvp(sys.argv[1], sys.argv[1:])' \
    Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$fd_file" 4>&- 5>&- 6>&- 7>&- 8>&- 9>&- \
    >/dev/null 2>&1 &
  local pid=$!
  # A loaded machine may take many seconds to bring a display up; the caller must not go on
  # without its number (a wineserver started without a display spoils later runs in its prefix).
  for _ in $(seq 1 1200); do
    [ -s "$fd_file" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "$pid"
}

# prepare_prefix: creates the prefix once (on the display already chosen). The product's skin asks
# for the Windows font "Microsoft YaHei", which Wine lacks: its text is drawn with the installed
# WenQuanYi Micro Hei instead of a font without Chinese glyphs.
prepare_prefix() {
  if [ ! -f "$WINEPREFIX/.tav-ready" ]; then
    wineboot -i >/dev/null 2>&1 9>&-
    wineserver -w 9>&-
    touch "$WINEPREFIX/.tav-ready"
  fi
  if [ ! -f "$WINEPREFIX/.tav-fonts" ]; then
    wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'Microsoft YaHei' /t REG_SZ \
      /d 'WenQuanYi Micro Hei' /f >/dev/null 2>&1 9>&-
    touch "$WINEPREFIX/.tav-fonts"
  fi
}
