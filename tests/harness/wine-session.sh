#!/usr/bin/env bash
# The wine session of one test run: its own Xvfb display, its own prefix and one persistent wineserver.
#
#   wine-session.sh start DIR          fresh session in DIR (removes an old one there); writes DIR/env
#   wine-session.sh stop DIR           ends the wineserver, Xvfb and every process left in the prefix;
#                                      safe to call twice, after a failed start, or for a DIR that never existed
#   wine-session.sh run DIR CMD...     runs CMD with DIR/env exported; its output goes to DIR/logs/run-*.log
#                                      (printed afterwards), and its exit code is returned
#
# Wine's helper processes inherit stdout and stderr and may outlive the program, so wine output is always
# redirected to files, never into a pipe (a pipe would never close).
#
# DIR/env (sourceable) holds WINEPREFIX, DISPLAY, HOME, WINEDLLOVERRIDES, WINEDEBUG, WINE64, WINE, WINESERVER
# and BW_DRIVE_C. Programs under test are copied into $BW_DRIVE_C: the z: drive (the host's /) is removed.
set -uo pipefail

WINE64=/usr/lib/wine/wine64
WINE32=/usr/lib/wine/wine
WINESERVER=/usr/lib/wine/wineserver
# SECONDS measured on an idle machine times the load average (the larger of the last one and five minutes) per
# processor, at least 1: the tests' own LoadScaledSeconds (tests/e2e/wine_session.h).
load_scaled() {
    awk -v s="$1" -v n="$(nproc)" '{ l = ($1 > $2 ? $1 : $2) / n; if (l < 1) l = 1; printf "%d\n", s * l + 0.5 }' \
        /proc/loadavg
}

# Creating a prefix runs its 32-bit half under qemu: minutes, not seconds, and several times that on a loaded
# machine (about 4 minutes at a load average of 10 on two processors).
WINEBOOT_TIMEOUT=${BW_WINEBOOT_TIMEOUT:-$(load_scaled 900)}

die() {
    echo "wine-session: $*" >&2
    exit 1
}

usage() {
    echo "usage: $0 start DIR | stop DIR | run DIR COMMAND [ARGS...]" >&2
    exit 2
}

# Absolute path without requiring the directory to exist.
absdir() {
    case "$1" in
        /*) printf '%s\n' "${1%/}" ;;
        *) printf '%s\n' "$(pwd)/${1%/}" ;;
    esac
}

log() {
    printf '%s wine-session: %s\n' "$(date +%H:%M:%S)" "$*" >&2
}

# Runs a command with the session environment; output appended to one log file, bounded by a timeout.
# timeout --foreground is not used: the wine program must be killed when it hangs.
logged() {
    local logfile=$1 limit=$2
    shift 2
    echo "+ $*" >>"$logfile"
    timeout --kill-after=10 "$limit" "$@" >>"$logfile" 2>&1 </dev/null
}

export_session_env() {
    # The prefix, home and display of this session only; nothing of the caller's wine set-up leaks in.
    unset WINEARCH WINELOADER WINESERVER_ARGS
    export HOME="$DIR/home"
    export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
    export WINEPREFIX="$DIR/prefix"
    # No desktop menu entries, and no Mono or Gecko installation prompts during prefix creation.
    export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree,mshtml="
    export WINEDEBUG=-all
    # Written to DIR/env (through ${!name}) but not exported to the programs started here.
    # shellcheck disable=SC2034
    WINE=$WINE32 BW_DRIVE_C="$WINEPREFIX/drive_c"
}

# Every process whose environment names this session's prefix (wine programs, winedevice, services, ...).
session_pids() {
    local needle="WINEPREFIX=$DIR/prefix" p
    for p in /proc/[0-9]*; do
        case "${p#/proc/}" in "$$" | "$BASHPID") continue ;; esac
        if tr '\0' '\n' 2>/dev/null <"$p/environ" | grep -qxF "$needle"; then
            echo "${p#/proc/}"
        fi
    done
}

# True while pid runs (a zombie waiting for its parent to collect it counts as ended).
alive() {
    local state
    state=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) || return 1
    [ -n "$state" ] && [ "$state" != Z ]
}

kill_pidfile() {
    local file=$1 pid
    [ -f "$file" ] || return 0
    pid=$(cat "$file" 2>/dev/null)
    if [ -n "$pid" ] && alive "$pid"; then
        kill "$pid" 2>/dev/null
        for _ in $(seq 1 50); do
            alive "$pid" || break
            sleep 0.1
        done
        alive "$pid" && kill -9 "$pid" 2>/dev/null
    fi
    rm -f "$file"
}

cmd_stop() {
    [ -d "$DIR" ] || return 0
    export_session_env
    mkdir -p "$DIR/logs"
    if [ -d "$WINEPREFIX" ]; then
        # -k ends the server and with it every wine process of the prefix.
        logged "$DIR/logs/stop.log" 60 "$WINESERVER" -k
    fi
    kill_pidfile "$DIR/xvfb.pid"
    local pids
    pids=$(session_pids)
    if [ -n "$pids" ]; then
        # shellcheck disable=SC2086
        kill -9 $pids 2>/dev/null
    fi
    rm -f "$DIR/env"
    return 0
}

start_xvfb() {
    # -displayfd makes Xvfb take the first free display number itself and report it once it accepts
    # connections, so there is neither a race over the number nor a guess about readiness.
    local numfile="$DIR/xvfb.display"
    : >"$numfile"
    # Without WINEPREFIX in its environment, the sweep of stop leaves Xvfb to its own orderly end.
    env -u WINEPREFIX Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$numfile" \
        >"$DIR/logs/xvfb.log" 2>&1 </dev/null &
    echo $! >"$DIR/xvfb.pid"
    local waited=0 num=""
    while [ $waited -lt 300 ]; do
        num=$(tr -dc '0-9' <"$numfile")
        [ -n "$num" ] && break
        kill -0 "$(cat "$DIR/xvfb.pid")" 2>/dev/null || die "Xvfb exited at start; see $DIR/logs/xvfb.log"
        sleep 0.1
        waited=$((waited + 1))
    done
    [ -n "$num" ] || die "Xvfb did not report a display within 30 s; see $DIR/logs/xvfb.log"
    export DISPLAY=":$num"
    xdpyinfo >>"$DIR/logs/xvfb.log" 2>&1 </dev/null || die "display $DISPLAY does not answer; see $DIR/logs/xvfb.log"
}

write_env() {
    local tmp="$DIR/env.tmp" name value
    {
        echo "# wine session of one test run (written by wine-session.sh start)"
        for name in HOME XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME WINEPREFIX DISPLAY WINEDLLOVERRIDES WINEDEBUG \
            WINE64 WINE WINESERVER BW_DRIVE_C; do
            value=${!name}
            # Single quotes, a quote inside written as '\'': the host test library reads this form too.
            printf "export %s='%s'\n" "$name" "${value//\'/\'\\\'\'}"
        done
    } >"$tmp" && mv "$tmp" "$DIR/env"
}

# A fresh prefix, prepared for the tests: Windows 10, an "open" handler for .txt, unmanaged windows, no crash
# dialog, no z: drive. Leaves the persistent server running.
create_prefix() {
    # One persistent server for the whole run: every program start then costs about 0.2 s. The server needs
    # the prefix folder to exist; wine fills an empty one.
    mkdir -p "$WINEPREFIX"
    logged "$L" 30 "$WINESERVER" -p || die "wineserver -p failed; see $L"

    log "creating the prefix (its 32-bit part runs under qemu: a few minutes; limit ${WINEBOOT_TIMEOUT} s)"
    logged "$L" "$WINEBOOT_TIMEOUT" "$WINE64" wineboot --init
    local rc=$?
    [ $rc -eq 0 ] || die "wineboot --init failed (exit $rc); see $L"
    [ -f "$WINEPREFIX/drive_c/windows/system32/kernel32.dll" ] || die "prefix incomplete: no system32\\kernel32.dll; see $L"
    [ -f "$WINEPREFIX/drive_c/windows/syswow64/kernel32.dll" ] || die "prefix incomplete: no syswow64\\kernel32.dll; see $L"
    log "prefix created after $((SECONDS - t0)) s"

    # The default prefix reports Windows 7.
    logged "$L" 120 "$WINE64" winecfg /v win10 || die "winecfg /v win10 failed; see $L"
    # ShellExecute "open" on a .txt file needs a handler.
    logged "$L" 60 "$WINE64" reg add 'HKCR\.txt' /ve /d txtfile /f || die "reg add .txt failed; see $L"
    logged "$L" 60 "$WINE64" reg add 'HKCR\txtfile\shell\open\command' /ve \
        /d 'C:\windows\notepad.exe "%1"' /f || die "reg add txtfile failed; see $L"
    # Xvfb has no window manager: a managed window that is hidden makes wine wait 2 s for the manager's
    # answer, so every closed dialog would cost 2 s. Unmanaged windows are hidden at once.
    logged "$L" 60 "$WINE64" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f ||
        die "reg add Managed failed; see $L"
    # A crash must end the program, not wait on winedbg's dialog.
    logged "$L" 60 "$WINE64" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f ||
        die "reg add ShowCrashDialog failed; see $L"

    # Ending the server writes the registry files (they lag up to 30 s otherwise), so the prefix on disk is
    # complete for copies; the leftover services end with it. Then the persistent server starts again.
    logged "$L" 60 "$WINESERVER" -k
    rm -f "$WINEPREFIX/dosdevices/z:"
    [ ! -e "$WINEPREFIX/dosdevices/z:" ] || die "could not remove the z: drive"
    logged "$L" 30 "$WINESERVER" -p || die "wineserver -p (restart) failed; see $L"
}

# BW_PREFIX_CACHE (optional, for developers' repeated runs): a folder that keeps one prepared prefix, made by
# the first start that finds it empty; later starts copy it (seconds) instead of creating one (minutes). The
# copy is tied to the installed wine version. CI leaves it unset, so every run there creates its own prefix.
prefix_cache_stamp() {
    dpkg-query -W -f='${Version}' wine64 2>/dev/null || "$WINE64" --version 2>/dev/null
}

restore_cached_prefix() {
    [ -n "${BW_PREFIX_CACHE:-}" ] && [ -f "$BW_PREFIX_CACHE/prefix/system.reg" ] || return 1
    [ "$(cat "$BW_PREFIX_CACHE/stamp" 2>/dev/null)" = "$(prefix_cache_stamp)" ] || return 1
    rm -rf "$WINEPREFIX"
    cp -a "$BW_PREFIX_CACHE/prefix" "$WINEPREFIX" || return 1
    # Links to the home folder of the session that made the copy now point at this session's home.
    local link target
    while IFS= read -r link; do
        target=$(readlink "$link")
        case "$target" in
            "$(cat "$BW_PREFIX_CACHE/home")"*) ln -sfn "$HOME${target#"$(cat "$BW_PREFIX_CACHE/home")"}" "$link" ;;
        esac
    done < <(find "$WINEPREFIX" -type l)
    return 0
}

save_cached_prefix() {
    [ -n "${BW_PREFIX_CACHE:-}" ] && [ ! -f "$BW_PREFIX_CACHE/prefix/system.reg" ] || return 0
    local tmp="$BW_PREFIX_CACHE.tmp.$$"
    rm -rf "$tmp"
    mkdir -p "$tmp" && logged "$L" 60 "$WINESERVER" -k && cp -a "$WINEPREFIX" "$tmp/prefix" &&
        printf '%s' "$HOME" >"$tmp/home" && prefix_cache_stamp >"$tmp/stamp" &&
        mkdir -p "$(dirname "$BW_PREFIX_CACHE")" && mv -T "$tmp" "$BW_PREFIX_CACHE" 2>/dev/null
    rm -rf "$tmp"
    logged "$L" 30 "$WINESERVER" -p || die "wineserver -p (after saving the prefix) failed; see $L"
}

cmd_start() {
    local t0=$SECONDS
    # The folder is removed: refuse anything that is neither empty nor an earlier session.
    if [ -d "$DIR" ] && [ -n "$(ls -A "$DIR")" ] && [ ! -d "$DIR/prefix" ] && [ ! -d "$DIR/logs" ]; then
        die "$DIR is not empty and holds no wine session; not removing it"
    fi
    cmd_stop
    rm -rf "$DIR"
    mkdir -p "$DIR/home" "$DIR/logs" || die "cannot create $DIR"
    # A failed start leaves no Xvfb or wineserver behind (the logs stay for the diagnosis).
    trap 'cmd_stop' EXIT
    export_session_env
    local L="$DIR/logs/start.log"

    [ -x "$WINE64" ] || die "$WINE64 not found (install wine64)"
    command -v Xvfb >/dev/null || die "Xvfb not found (install xvfb)"
    start_xvfb
    log "display $DISPLAY"

    if restore_cached_prefix; then
        log "prefix copied from $BW_PREFIX_CACHE"
        logged "$L" 30 "$WINESERVER" -p || die "wineserver -p failed; see $L"
    else
        create_prefix
        save_cached_prefix
    fi

    # Check that the settings took effect and that a 64-bit program runs.
    local version="$DIR/logs/version.txt"
    timeout 60 "$WINE64" reg query 'HKLM\Software\Microsoft\Windows NT\CurrentVersion' /v CurrentMajorVersionNumber \
        >"$version" 2>&1 </dev/null || die "registry query failed; see $version"
    grep -Eq 'CurrentMajorVersionNumber[[:space:]]+REG_DWORD[[:space:]]+0xa\b' "$version" ||
        die "the prefix does not report Windows 10; see $version"

    write_env
    trap - EXIT
    log "session ready in $((SECONDS - t0)) s: $DIR/env"
}

cmd_run() {
    [ -f "$DIR/env" ] || die "no session in $DIR (run start first)"
    # shellcheck disable=SC1091
    . "$DIR/env"
    mkdir -p "$DIR/logs"
    local out
    out=$(mktemp "$DIR/logs/run-XXXXXX.log")
    "$@" >"$out" 2>&1 </dev/null
    local rc=$?
    cat "$out"
    echo "wine-session: exit code $rc (output in $out)" >&2
    return $rc
}

[ $# -ge 2 ] || usage
ACTION=$1
DIR=$(absdir "$2")
shift 2
case "$ACTION" in
    start) [ $# -eq 0 ] || usage; cmd_start ;;
    stop) [ $# -eq 0 ] || usage; cmd_stop ;;
    run) [ $# -ge 1 ] || usage; cmd_run "$@" ;;
    *) usage ;;
esac
