# fish completion for mervik: the commands, their options and operands as
# the program lists them (mervik __complete), --format values, categories
# with the titles of the data directory given with -d.

# The words typed so far, "-d DIR" before the command left out.
function __mervik_words
    set -l words (commandline -opc)
    set -e words[1]
    if test (count $words) -ge 2; and test "$words[1]" = -d
        set -e words[1..2]
    else if string match -qr -- '^-d.' "$words[1]"
        set -e words[1]
    end
    string join \n -- $words
end

# The command, once it is typed.
function __mervik_command
    set -l words (__mervik_words)
    test (count $words) -ge 1; and string match -qv -- '-*' "$words[1]"; and echo $words[1]
end

# -d and the data directory named so far, for the categories' titles.
function __mervik_dir
    set -l words (commandline -opc)
    set -l dir
    for i in (seq (count $words))
        switch $words[$i]
            case -d
                set dir $words[(math $i + 1)]
            case '-d=*'
                set dir (string sub -s 4 -- $words[$i])
            case '-d?*'
                set dir (string sub -s 3 -- $words[$i])
        end
    end
    test -n "$dir"; and printf '%s\n' -d $dir
end

function __mervik_categories
    mervik __complete (__mervik_dir) categories 2>/dev/null
end

# The option before the cursor's word takes a value of this kind (DIR, N, F, ...).
function __mervik_value_of_previous
    set -l command (__mervik_command); or return 1
    set -l previous (commandline -opc)[-1]
    for line in (mervik __complete options $command 2>/dev/null)
        set -l fields (string split \t -- $line)
        if test (count $fields) -ge 3; and contains -- $previous (string split ' ' -- $fields[1])
            echo $fields[3]
            return 0
        end
    end
    return 1
end

# The options of the command, with what they do.
function __mervik_options
    set -l command (__mervik_command); or return
    for line in (mervik __complete options $command 2>/dev/null)
        set -l fields (string split \t -- $line)
        for name in (string split ' ' -- $fields[1])
            printf '%s\t%s\n' $name $fields[2]
        end
    end
end

# The name of the operand at the cursor (N, R, TARGET, [COMMAND], ...).
function __mervik_operand
    set -l command (__mervik_command); or return 1
    set -l words (__mervik_words)
    set -e words[1]
    set -l valued (mervik __complete options $command 2>/dev/null | string match -r '^[^\t]*\t[^\t]*\t.' | string replace -r '\t.*' '')
    set -l n 1
    set -l skip 0
    for word in $words
        if test $skip = 1
            set skip 0
        else if string match -q -- '-*' $word
            contains -- $word $valued; and set skip 1
        else
            set n (math $n + 1)
        end
    end
    set -l operands (mervik __complete operands $command 2>/dev/null)
    test $n -le (count $operands); and echo (string trim -c '[]' -- $operands[$n])
end

function __mervik_operand_is
    set -l operand (__mervik_operand); and contains -- $operand $argv
end

function __mervik_value_is
    set -l value (__mervik_value_of_previous); and contains -- $value $argv
end

complete -c mervik -f
complete -c mervik -n "not __mervik_command; and not __mervik_value_is DIR" -a "(mervik __complete commands 2>/dev/null)"
complete -c mervik -n "not __mervik_command" -a "(__fish_complete_directories)"
complete -c mervik -n "not __mervik_command" -s h -l help -d 'the help'
complete -c mervik -n "not __mervik_command" -s V -l version -d 'the version'
complete -c mervik -n "not __mervik_command" -s d -x -a "(__fish_complete_directories)" -d 'the data directory'

complete -c mervik -n "__mervik_command; and not __mervik_value_of_previous >/dev/null; and string match -q -- '-*' (commandline -ct)" -a "(__mervik_options)"
complete -c mervik -n "__mervik_command" -l help -d "this command's help"
complete -c mervik -n "__mervik_value_is DIR" -x -a "(__fish_complete_directories)"
complete -c mervik -n "__mervik_value_is N" -x -a "(__mervik_categories)"
complete -c mervik -n "__mervik_value_is F" -x -a "(mervik __complete formats 2>/dev/null)"
complete -c mervik -n "not __mervik_value_of_previous >/dev/null; and __mervik_operand_is N" -x -a "(__mervik_categories)"
complete -c mervik -n "not __mervik_value_of_previous >/dev/null; and __mervik_operand_is COMMAND" -x -a "(mervik __complete commands 2>/dev/null)"
complete -c mervik -n "not __mervik_value_of_previous >/dev/null; and __mervik_operand_is TARGET SOURCE" -F
