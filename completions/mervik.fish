# fish completion for mervik: commands with what they do, options, --format
# values, categories with their titles.

set -l commands search list show titles export import add edit delete help
complete -c mervik -f
complete -c mervik -n "not __fish_seen_subcommand_from $commands" -a "(mervik __complete commands 2>/dev/null)"
complete -c mervik -n "not __fish_seen_subcommand_from $commands" -a "(__fish_complete_directories)"
complete -c mervik -n "not __fish_seen_subcommand_from $commands" -s h -l help -d 'the help'
complete -c mervik -n "not __fish_seen_subcommand_from $commands" -s V -l version -d 'the version'

complete -c mervik -n "__fish_seen_subcommand_from search list show titles export import add edit delete" -s d -x -a "(__fish_complete_directories)" -d 'the data directory'
complete -c mervik -n "__fish_seen_subcommand_from search list show titles export import add edit delete" -l help -d "this command's help"
complete -c mervik -n "__fish_seen_subcommand_from search list export add" -s c -x -a "(mervik __complete categories 2>/dev/null)" -d 'category N'
complete -c mervik -n "__fish_seen_subcommand_from search list show titles" -l json -d 'one JSON object a line'
complete -c mervik -n "__fish_seen_subcommand_from export import" -l format -x -a "(mervik __complete formats 2>/dev/null)" -d 'the format'
complete -c mervik -n "__fish_seen_subcommand_from export" -l range -x -d 'records A-B'
complete -c mervik -n "__fish_seen_subcommand_from export" -l dos -d "the window's bytes"
complete -c mervik -n "__fish_seen_subcommand_from add edit" -l cut -d 'store what fits'
complete -c mervik -n "__fish_seen_subcommand_from show edit delete; and test (count (commandline -opc)) -le 2" -a "(mervik __complete categories 2>/dev/null)"
complete -c mervik -n "__fish_seen_subcommand_from export import" -F
complete -c mervik -n "__fish_seen_subcommand_from help" -a "$commands"
