# SPDX-License-Identifier: MIT
# bash completion for quotaglass: its commands, their options and the values they take.

# The added accounts' keys, as the program itself lists them.
_quotaglass_keys()
{
    local program=${1/#\~/$HOME}
    "$program" account list 2>/dev/null | cut -f1 | grep -E '^[0-9a-f]{8}$'
}

_quotaglass()
{
    local cur prev words cword
    if declare -F _init_completion >/dev/null; then
        _init_completion || return
    else
        words=("${COMP_WORDS[@]}") cword=$COMP_CWORD
        cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    fi

    # The words before the cursor that are neither options nor their values.
    local arguments=() word i
    for ((i = 1; i < cword; i++)); do
        word=${words[i]}
        case $word in
        --provider | --account | --since | --name | --project) ((i++)) ;;
        -*) ;;
        *) arguments+=("$word") ;;
        esac
    done
    local command=${arguments[0]-} action=${arguments[1]-}

    local providers="codex antigravity claude gemini"
    case $prev in
    --provider)
        COMPREPLY=($(compgen -W "$providers" -- "$cur"))
        return
        ;;
    --since)
        COMPREPLY=($(compgen -W "90m 24h 7d 30d" -- "$cur"))
        return
        ;;
    --account)
        COMPREPLY=($(compgen -W "$(_quotaglass_keys "${words[0]}")" -- "$cur"))
        return
        ;;
    --name | --project) return ;;
    esac

    case $command in
    "")
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "-h --help -v --version" -- "$cur"))
        else
            COMPREPLY=($(compgen -W "status refresh history account antigravity" -- "$cur"))
        fi
        ;;
    status)
        COMPREPLY=($(compgen -W "--json --waybar --fresh --follow --help" -- "$cur"))
        ;;
    refresh)
        COMPREPLY=($(compgen -W "--help" -- "$cur"))
        ;;
    history)
        COMPREPLY=($(compgen -W "--json --csv --provider --account --since --help" -- "$cur"))
        ;;
    account)
        if [[ $cur == -* ]]; then
            case $action in
            "") COMPREPLY=($(compgen -W "--help" -- "$cur")) ;;
            list) COMPREPLY=($(compgen -W "--json" -- "$cur")) ;;
            add) COMPREPLY=($(compgen -W "--name --project" -- "$cur")) ;;
            esac
            return
        fi
        case $action/${#arguments[@]} in
        /1) COMPREPLY=($(compgen -W "list add rename remove" -- "$cur")) ;;
        add/2) COMPREPLY=($(compgen -W "codex claude gemini" -- "$cur")) ;;
        add/3)
            compopt -o filenames 2>/dev/null
            COMPREPLY=($(compgen -d -- "$cur"))
            ;;
        rename/2 | remove/2) COMPREPLY=($(compgen -W "$(_quotaglass_keys "${words[0]}")" -- "$cur")) ;;
        esac
        ;;
    antigravity)
        [[ -z $action ]] && COMPREPLY=($(compgen -W "connect disconnect --help" -- "$cur"))
        ;;
    esac
}
complete -F _quotaglass quotaglass
