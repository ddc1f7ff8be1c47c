#!/usr/bin/env bash
# The completion scripts of bash, zsh and fish, each run by its own shell against the built
# ulvano with no key, so that only the command table answers. They must hand ulvano the words up
# to the cursor, the word under it last, and offer what it prints: file and folder names from the
# disk only where the word is one, nothing where ulvano offers nothing. A shell that is not
# installed is skipped and said so.
#   completion_test.sh BINARY_DIR SOURCE_DIR
set -uo pipefail
PATH="$(cd "$1" && pwd):$PATH"
export PATH
scripts=$(cd "$2/completion" && pwd)
unset ULVANO_API_KEY ULVANO_URL
export LC_ALL=C

passed=0 failed=0
check() {
  if [ "$2" == "$3" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    printf 'FAIL %s\n  expected: %s\n  got:      %s\n' "$1" "$2" "$3"
  fi
}

# The names on the disk that completion may offer.
disk=$(mktemp -d)
trap 'rm -rf "$disk"' EXIT
cd "$disk" || exit 1
mkdir cases
touch calls.jsonl cats.json

# A line typed up to the cursor; what each shell offers, candidates only, one space apart. bash
# puts its candidate in place of the word's end after its last = (readline's word), so where that
# differs its own column says what it offers.
cases=$(
  cat <<'EOF'
ulvano da|data|
ulvano tasks |result|
ulvano tasks result t-1 --o|--out|
ulvano status ||
ulvano tasks result ||
ulvano search ||
ulvano search --provider ||
ulvano search --limit ||
ulvano data x search --sort ||
ulvano data x search --wait ||
ulvano data x search --json ||
ulvano data x search --json {||
ulvano data x search --out ca|calls.jsonl cases/ cats.json|
ulvano data x search --out=ca|--out=calls.jsonl --out=cases/ --out=cats.json|calls.jsonl cases/ cats.json
ulvano data x search --json @ca|@calls.jsonl @cases/ @cats.json|
ulvano data x search --json=@cas|--json=@cases/|@cases/
ulvano --out c|calls.jsonl cases/ cats.json|
ulvano batch |calls.jsonl cases/ cats.json|
ulvano batch calls.jsonl --items ca|calls.jsonl cases/ cats.json|
ulvano batch calls.jsonl --out-dir |cases/|
ulvano collect x search --out-dir |cases/|
ulvano collect x search --items ca|calls.jsonl cases/ cats.json|
ulvano collect x search --pages ||
EOF
)

# bash: the registration, and _ulvano run as bash runs it on TAB. bash hands over the line, and
# its words split at blanks and, inside a word, at each run of = and @ (--json=@f is --json, =@
# and f). compopt, which works only inside a completion, is written down.
got=$(bash --norc --noprofile -c 'source "$1"; complete -p ulvano' _ "$scripts/ulvano.bash" 2>&1)
check "bash registration" "complete -o nosort -F _ulvano ulvano" "$got"
while IFS='|' read -r line offered bashOffered; do
  got=$(bash --norc --noprofile -c '
    source "$1"
    compopt() { :; }
    set -f
    COMP_LINE=$2 COMP_POINT=${#2} COMP_WORDS=()
    for word in $2; do
      while [[ -n $word ]]; do
        if [[ $word == [=@]* ]]; then piece=${word%%[!=@]*}; else piece=${word%%[=@]*}; fi
        COMP_WORDS+=("$piece")
        word=${word#"$piece"}
      done
    done
    [[ $2 == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    _ulvano
    echo "${COMPREPLY[*]}"
  ' _ "$scripts/ulvano.bash" "$line" 2>&1)
  check "bash: $line" "${bashOffered:-$offered}" "$got"
done <<<"$cases"
# A name typed with a quote or a backslash is left to readline's own completion of names, which
# reads them; the script must ask for it rather than offer nothing.
while IFS='|' read -r line asked; do
  got=$(bash --norc --noprofile -c '
    source "$1"
    compopt() { asked+=" $*"; }
    COMP_LINE=$2 COMP_POINT=${#2} COMP_WORDS=(ulvano "${@:3}") COMP_CWORD=$(($# - 2))
    _ulvano
    echo "${#COMPREPLY[@]}${asked}"
  ' _ "$scripts/ulvano.bash" "$line" ${line#ulvano } 2>&1)
  check "bash, a quoted name: $line" "0 -o filenames $asked" "$got"
done <<'EOF'
ulvano data x search --out 'ca|-o default
ulvano batch calls.jsonl --out-dir 'ca|-o dirnames
EOF

# zsh: the completion function with the completion system's two helpers it calls written down,
# so that what it hands them shows: _files lists the names after the part of the word set aside.
if command -v zsh >/dev/null; then
  while IFS='|' read -r line offered _; do
    got=$(zsh -f -c '
      _describe() { print -r -- ${${(@P)${@[-1]}}%%:*} }
      _files() {
        local -a names
        if [[ $1 == -/ ]]; then names=(${PREFIX}*(N/M)); else names=(${PREFIX}*(NM)); fi
        print -r -- ${IPREFIX}${^names}
      }
      fpath=("$1" $fpath)
      autoload -Uz _ulvano
      words=(${(z)2}); [[ $2 == *" " ]] && words+=("")
      CURRENT=${#words} PREFIX=$words[-1] IPREFIX=
      _ulvano
      true
    ' _ "$scripts" "$line" 2>&1)
    check "zsh: $line" "$offered" "$got"
  done <<<"$cases"
  got=$(zsh -f -c '
    _describe() { print -rl -- "${(@P)${@[-1]}}" }
    fpath=("$1" $fpath)
    autoload -Uz _ulvano
    words=(ulvano search --cu x); CURRENT=3; _ulvano
  ' _ "$scripts" 2>&1)
  check "zsh: descriptions" "--cursor:the cursor of the previous page" "$got"
else
  echo "zsh is not installed: its script was not tried"
fi

# fish: its own completion engine, asked for the candidates of a command line.
if command -v fish >/dev/null; then
  while IFS='|' read -r line offered _; do
    got=$(fish --no-config -c 'source $argv[1]; complete -C $argv[2] | string replace -r "\t.*" ""' \
      "$scripts/ulvano.fish" "$line" 2>&1 | paste -sd ' ')
    check "fish: $line" "$offered" "$got"
  done <<<"$cases"
  got=$(fish --no-config -c 'source $argv[1]; complete -C "ulvano search --cu"' "$scripts/ulvano.fish" 2>&1)
  check "fish: descriptions" "--cursor	the cursor of the previous page" "$got"
else
  echo "fish is not installed: its script was not tried"
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
