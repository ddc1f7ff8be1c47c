# fish completion for ulvano. Every candidate and its description comes from the program itself,
# `ulvano __complete`, which knows the command table and asks the service's free catalog for
# endpoint names and an endpoint's parameters; this script only hands it the words.

function __ulvano_complete
    set -l words (commandline -opc) (commandline -ct)
    set -l found ($words[1] __complete $words[2..-1] 2>/dev/null)
    if test (count $found) -gt 0
        printf '%s\n' $found
    else
        # Where ulvano offers nothing (the FILE of --out, say), file names.
        __fish_complete_path (commandline -ct)
    end
end

complete -c ulvano -f -a '(__ulvano_complete)'
