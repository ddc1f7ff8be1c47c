#!/usr/bin/env bash
# The completion scripts of bash, zsh and fish, each run by its own shell against the built
# ulvano with no key, so that only the command table answers. They must hand ulvano the words up
# to the cursor, the word under it last, and offer what it prints. A shell that is not installed
# is skipped and said so.
#   completion_test.sh BINARY_DIR SOURCE_DIR
set -uo pipefail
export PATH="$1:$PATH"
scripts=$2/completion
unset ULVANO_API_KEY ULVANO_URL

passed=0 failed=0
check() {
  if [ "$2" == "$3" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    printf 'FAIL %s\n  expected: %s\n  got:      %s\n' "$1" "$2" "$3"
  fi
}

# bash: the registration, and _ulvano run as bash runs it on TAB, with COMP_WORDS and COMP_CWORD.
got=$(bash --norc --noprofile -c '
  source "$1"
  complete -p ulvano
  offer() { COMP_WORDS=("${@:2}"); COMP_CWORD=$1; _ulvano; echo "${COMPREPLY[*]}"; }
  offer 1 ulvano da
  offer 1 ulvano da x search
  offer 4 ulvano data x search --d
  offer 2 ulvano tasks ""
  offer 5 ulvano data x search --out ""   # nothing: the shell offers file names
' _ "$scripts/ulvano.bash" 2>&1)
check "bash" "complete -o default -o nosort -F _ulvano ulvano
data
data
--dry-run
result" "$got"

# zsh: the completion function with the completion system's two helpers it calls written down,
# so that what it hands them shows.
if command -v zsh >/dev/null; then
  got=$(zsh -f -c '
    _describe() { print -rl -- "${(@P)${@[-1]}}" }
    _files() { print -r -- "(files)" }
    fpath=("$1" $fpath)
    autoload -Uz _ulvano
    words=(ulvano da); CURRENT=2; _ulvano
    words=(ulvano search --cu x); CURRENT=3; _ulvano
    words=(ulvano data x search --out ""); CURRENT=6; _ulvano
  ' _ "$scripts" 2>&1)
  check "zsh" "data:run a paid call
--cursor:the cursor of the previous page
(files)" "$got"
else
  echo "zsh is not installed: its script was not tried"
fi

# fish: its own completion engine, asked for the candidates of a command line.
if command -v fish >/dev/null; then
  got=$(fish --no-config -c 'source $argv[1]; complete -C "ulvano da"; complete -C "ulvano search --cu"' "$scripts/ulvano.fish" 2>&1)
  check "fish" "data	run a paid call
--cursor	the cursor of the previous page" "$got"
else
  echo "fish is not installed: its script was not tried"
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
