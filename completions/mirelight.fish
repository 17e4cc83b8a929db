# fish completion for mirelight
# Installed as share/fish/vendor_completions.d/mirelight.fish.

# Prints what mirelight reads from the word at the cursor: "option", "file"
# (the value of -f), "filter" (the value of -F) or "nothing" (parsing stops
# at "--" and at the first word that is not an option, and ignores the rest).
function __mirelight_expects
    set -l tokens (commandline -opc)
    set -e tokens[1]
    set -l next option
    for t in $tokens
        if test $next != option
            set next option
        else if test "$t" = --; or not string match -qr -- '^-.' "$t"
            echo nothing
            return
        else if contains -- $t -f --file -file
            set next file
        else if contains -- $t -F --filter -filter
            set next filter
        end
    end
    echo $next
end

# A bare word is no input file (only -f names one), so offer no files there.
complete -c mirelight -f
complete -c mirelight -n 'test (__mirelight_expects) = file' -F

set -l c complete -c mirelight -n 'test (__mirelight_expects) = option'
$c -s f -l file -r -F -d 'Read from file instead of stdin'
$c -s F -l filter -x -d 'Only show lines matching regex'
$c -s i -l ignore-case -d 'Case-insensitive filter'
$c -s j -l json -d 'Pretty-print each line that is JSON'
$c -s q -l quiet -d 'No summary at the end of input'
$c -s n -l no-follow -d 'Read all input and exit'
$c -s V -l version -d 'Print version info and exit'
$c -s h -l help -d 'Print the usage listing and exit'
