# bash completion for mervik: the commands, their options and operands as
# the program lists them (mervik __complete), --format values, category
# numbers (the titles come with zsh and fish, which show descriptions).

# The words of `mervik __complete ...`, first fields only.
_mervik_list() {
    mervik __complete "$@" 2>/dev/null | cut -f1
}

# -d and the directory as typed, "~/" expanded: in dir.
_mervik_dir() {
    local d=$2
    [[ $d == \~/* ]] && d=$HOME/${d#\~/}
    dir=("$1" "$d")
}

_mervik() {
    local cur prev words cword
    _init_completion || return

    # "mervik -d DIR COMMAND ...": the command comes after the directory.
    local at=1
    local -a dir=()
    case ${words[1]} in
        -d)
            ((cword == 2)) && { _filedir -d; return; }
            _mervik_dir -d "${words[2]}"
            at=3
            ;;
        -d?*)
            dir=("${words[1]}")
            at=2
            ;;
    esac
    if ((cword == at)); then
        if [[ $cur == -* ]]; then
            ((at == 1)) && COMPREPLY=($(compgen -W "-d --help --version" -- "$cur"))
        else
            # A command, or a data directory for the window.
            COMPREPLY=($(compgen -W "$(_mervik_list commands)" -- "$cur"))
            ((at == 1)) && _filedir -d
        fi
        return
    fi

    local command=${words[at]} i
    # Each option with the name of its value ("-d" "DIR"), as the program has them.
    local -A value=()
    local names name kind
    while IFS=$'\t' read -r names _ kind; do
        for name in $names; do value[$name]=$kind; done
    done < <(mervik __complete options "$command" 2>/dev/null)

    for ((i = at + 1; i < cword; i++)); do
        [[ ${words[i]} == -d ]] && _mervik_dir -d "${words[i + 1]}"
        [[ ${words[i]} == -d?* ]] && dir=("${words[i]}")
    done
    case ${value[$prev]-} in
        DIR) _filedir -d; return ;;
        N) COMPREPLY=($(compgen -W "$(_mervik_list "${dir[@]}" categories)" -- "$cur")); return ;;
        F) COMPREPLY=($(compgen -W "$(_mervik_list formats)" -- "$cur")); return ;;
        ?*) return ;;
    esac

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "${!value[*]} --help" -- "$cur"))
        return
    fi

    # The operand at the cursor, options and their values left out.
    local operands=0
    for ((i = at + 1; i < cword; i++)); do
        case ${words[i]} in
            -*) [[ -n ${value[${words[i]}]-} ]] && ((i++)) ;;
            *) ((operands++)) ;;
        esac
    done
    local -a names_of=($(mervik __complete operands "$command" 2>/dev/null))
    local operand=${names_of[operands]-}
    case ${operand//[\[\]]/} in
        N) COMPREPLY=($(compgen -W "$(_mervik_list "${dir[@]}" categories)" -- "$cur")) ;;
        COMMAND) COMPREPLY=($(compgen -W "$(_mervik_list commands)" -- "$cur")) ;;
        TARGET | SOURCE) _filedir ;;
    esac
} &&
    complete -F _mervik mervik
