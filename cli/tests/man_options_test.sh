#!/usr/bin/env bash
# Every option that a program's --help (and each q77 command's --help) names
# appears in its man page.
#   man_options_test.sh MANDIR Q77 SIM BRIDGE
set -uo pipefail
man=$1 q77=$2 sim=$3 bridge=$4
failures=0

options() {  # the options a help text names: --long and -s
  grep -oE '(^|[ ,[])-{1,2}[A-Za-z][A-Za-z0-9-]*' | sed 's/^[ ,[]//' | sort -u
}

check() {  # check PAGE HELP_TEXT
  local page=$1 text=$2 found=0
  # The text of the page without its font changes (\\fB) and with plain dashes (\\-):
  local body
  body=$(sed -e 's/\\f[BIRP]//g' -e 's/\\-/-/g' "$man/$page")
  for option in $(printf '%s\n' "$text" | options); do
    found=$((found + 1))
    if ! grep -qE -- "(^|[^A-Za-z0-9-])$option([^A-Za-z0-9-]|$)" <<<"$body"; then
      echo "FAIL  $page does not name $option"
      failures=$((failures + 1))
    fi
  done
  echo "ok    $page: $found options looked for"
}

q77help=$("$q77" --help)
for command in $("$q77" --help | awk '/^Subcommands:/ { on = 1; next } on && NF { print $1 }'); do
  q77help+=$'\n'$("$q77" "$command" --help)
  # Actions of a command (dio ADDRESS PORT get, ...): their own --help.
  for action in $("$q77" "$command" --help | awk '/^Subcommands:/ { on = 1; next } on && NF { print $1 }'); do
    q77help+=$'\n'$("$q77" "$command" 127.0.0.1 1 "$action" --help)
  done
done
check q77.1 "$q77help"
check q7700-sim.1 "$("$sim" --help)"
check q77-bridge.1 "$("$bridge" --help)"
[ "$failures" -eq 0 ]
