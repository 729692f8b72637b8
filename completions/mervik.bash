# bash completion for mervik: commands, options, --format values, category
# numbers (the titles come with zsh and fish, which show descriptions).

_mervik() {
    local cur prev words cword
    _init_completion || return

    local commands="search list show titles export import add edit delete help"
    if ((cword == 1)); then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "--help --version" -- "$cur"))
        else
            # A command, or a data directory for the window.
            COMPREPLY=($(compgen -W "$commands" -- "$cur"))
            _filedir -d
        fi
        return
    fi

    local command=${words[1]}
    case $prev in
        -d)
            _filedir -d
            return
            ;;
        -c)
            COMPREPLY=($(compgen -W "1 2 3 4 5 6 7 8 9 10" -- "$cur"))
            return
            ;;
        --format)
            COMPREPLY=($(compgen -W "text own json" -- "$cur"))
            return
            ;;
        --range)
            return
            ;;
    esac

    if [[ $cur == -* ]]; then
        local options
        options=$(mervik __complete options "$command" 2>/dev/null | cut -f1)
        COMPREPLY=($(compgen -W "$options --help" -- "$cur"))
        return
    fi

    # The operands typed so far, options and their values left out.
    local i operands=0
    for ((i = 2; i < cword; i++)); do
        case ${words[i]} in
            -d | -c | --format | --range) ((i++)) ;;
            -*) ;;
            *) ((operands++)) ;;
        esac
    done
    case $command in
        help)
            ((operands == 0)) && COMPREPLY=($(compgen -W "$commands" -- "$cur"))
            ;;
        show | edit | delete)
            ((operands == 0)) && COMPREPLY=($(compgen -W "1 2 3 4 5 6 7 8 9 10" -- "$cur"))
            ;;
        export | import)
            _filedir
            ;;
    esac
} &&
    complete -F _mervik mervik
