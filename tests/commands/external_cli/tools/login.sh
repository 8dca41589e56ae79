#!/bin/sh
# Plays a tool's login command; VELLUMAX_LOGIN_MODE says how it goes.
[ "$1" = "login" ] && [ "$#" -eq 1 ] || { echo "unexpected arguments: $*" >&2; exit 9; }
case "$VELLUMAX_LOGIN_MODE" in
fail) printf 'denied\n' >&2; exit 1 ;;
wait)
    printf 'waiting\n'
    while [ ! -e "$VELLUMAX_LOGIN_FLAG" ]; do sleep 0.01; done
    printf 'done\n'; exit 0 ;;
*) printf 'Visit the page\n'; printf 'Logged in\n'; exit 0 ;;
esac
