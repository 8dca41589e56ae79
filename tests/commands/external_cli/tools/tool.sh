#!/bin/sh
# Plays an AI command-line tool: the last argument (the prompt) says what to do.
for last in "$@"; do :; done
case "$last" in
silent) exit 0 ;;
lines) printf 'one\n'; printf 'err\n' >&2; printf 'two\n'; exit 0 ;;
colour) printf '\033[32mok\033[0m\r\n\n'; exit 0 ;;
stderr-only) printf 'boom\n' >&2; printf '\033[1mbang\n' >&2; exit 1 ;;
exit2) printf 'partial\n'; exit 2 ;;
exit3) exit 3 ;;
kill-self) printf 'before\n'; kill -9 $$ ;;
wait) printf 'started\n'; exec sleep 30 ;;
pid-wait:*) : > "${last#pid-wait:}/$$"; printf 'started\n'; exec sleep 30 ;;
signals) grep -E '^Sig(Blk|Ign):' /proc/self/status; exit 0 ;;
tabs) printf '\tindented\n\t\tdeeper\n'; printf 'err\there\n' >&2; exit 0 ;;
flood-stderr)
    yes 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx' |
        head -n 100000 >&2
    printf 'done\n'; exit 0 ;;
invalid) printf 'good\n\377bad\nafter'; exit 0 ;;
echo:*) printf '%s\n' "${last#echo:}"; printf '%s\n' "${last#echo:}"; exit 0 ;;
*)
    for a in "$@"; do
        printf 'arg:'; printf '%s' "$a" | od -An -v -tx1 | tr -d ' \n'; printf '\n'
    done
    printf 'cwd:%s\n' "$(pwd -P)"
    exit 0 ;;
esac
