# bash completion for ulvano. Every candidate comes from the program itself, `ulvano __complete`,
# which knows the command table and asks the service's free catalog for endpoint names and an
# endpoint's parameters; this script only hands it the words and reads one candidate a line. A
# line ":files", or ":folders", a tab and a lead says instead that the word is the lead (such as
# the @ of @FILE) and then a file's, or a folder's, name: those names come from the disk here.

_ulvano() {
  local line word before rest=$COMP_LINE i n=-1
  local -a words found
  COMPREPLY=()
  # The words up to the one under the cursor, which is the last handed over. bash splits a word at
  # each character of COMP_WORDBREAKS (= and @ among them); joined again where no blank stood
  # between the pieces, they are the words ulvano reads, such as --out=FILE and @FILE.
  for ((i = 0; i <= COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if ((n < 0)) || [[ $rest == [[:blank:]]* ]]; then
      words[++n]=$word
    else
      words[n]+=$word
    fi
    rest=${rest#"${rest%%[![:blank:]]*}"}
    rest=${rest#"$word"}
  done
  # readline puts a candidate in place of the word's end after its last break character (an @ there
  # stays in), so the word's part before that is taken off each candidate.
  local typed=${words[n]}
  local lead=${typed%"${typed##*["$COMP_WORDBREAKS"]}"}
  [[ $lead == *@ ]] && lead=${lead%@}
  # mapfile, not word splitting, so that nothing in a description is taken for a file name pattern.
  mapfile -t found < <("${COMP_WORDS[0]}" __complete "${words[@]:1}" 2>/dev/null)
  case ${found[0]-} in
    :files$'\t'* | :folders$'\t'*)
      before=${found[0]#*$'\t'}
      [[ ${found[0]} == :files* ]] && word=-f || word=-d
      mapfile -t found < <(compgen "$word" -- "${typed#"$before"}" | sort)
      for line in "${found[@]}"; do
        [[ -d $line ]] && line+=/
        COMPREPLY+=("${before#"$lead"}$line")
      done
      # readline quotes the names; a folder's name is followed by the slash, not by a blank, so
      # that a name inside it can follow. A name typed with quotes or backslashes matches nothing
      # here, and is left to readline's own completion of names, which reads them.
      compopt -o filenames
      if ((${#COMPREPLY[@]} == 0)); then
        [[ $word == -f ]] && compopt -o default || compopt -o dirnames
        return 0
      fi
      [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == */ ]] && compopt -o nospace
      return 0
      ;;
  esac
  for line in "${found[@]}"; do
    line=${line%%$'\t'*}
    COMPREPLY+=("${line#"$lead"}")
  done
}

complete -o nosort -F _ulvano ulvano
