# fish completion for ulvano. Every candidate and its description comes from the program itself,
# `ulvano __complete`, which knows the command table and asks the service's free catalog for
# endpoint names and an endpoint's parameters; this script only hands it the words. A line
# ":files", or ":folders", a tab and a lead says instead that the word is the lead (such as the @
# of @FILE) and then a file's, or a folder's, name: those names come from the disk here.

function __ulvano_complete
    set -l words (commandline -opc) (commandline -ct)
    set -l found ($words[1] __complete $words[2..-1] 2>/dev/null)
    if not string match -q -r '^:(files|folders)\t' -- "$found[1]"
        # Where ulvano offers nothing, nothing: not file names, which could not stand there.
        printf '%s\n' $found
        return
    end
    set -l lead (string replace -r '^[^\t]*\t' '' -- "$found[1]")
    set -l name (string sub -s (math (string length -- "$lead") + 1) -- (commandline -ct))
    set -l names
    if string match -q ':files*' -- "$found[1]"
        set names (__fish_complete_path "$name")
    else
        set names (__fish_complete_directories "$name" '')
    end
    for n in $names
        printf '%s%s\n' "$lead" "$n"
    end
end

complete -c ulvano -f -a '(__ulvano_complete)'
