# bash completion for ulvano. Every candidate comes from the program itself, `ulvano __complete`,
# which knows the command table and asks the service's free catalog for endpoint names and an
# endpoint's parameters; this script only hands it the words and reads one candidate a line.

_ulvano() {
  local line
  local -a found
  COMPREPLY=()
  # The words up to the one under the cursor, which is the last handed over. mapfile, not word
  # splitting, so that nothing in a description is taken for a file name pattern.
  mapfile -t found < <("${COMP_WORDS[0]}" __complete "${COMP_WORDS[@]:1:COMP_CWORD}" 2>/dev/null)
  for line in "${found[@]}"; do
    COMPREPLY+=("${line%%$'\t'*}")
  done
}

# -o default: where ulvano offers nothing (the FILE of --out, say), the shell's own file names.
complete -o default -o nosort -F _ulvano ulvano
