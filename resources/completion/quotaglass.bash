# SPDX-License-Identifier: MIT
# bash completion for quotaglass: its commands, their options and the values they take.

_quotaglass()
{
    local cur prev words cword
    if declare -F _init_completion >/dev/null; then
        _init_completion || return
    else
        words=("${COMP_WORDS[@]}") cword=$COMP_CWORD
        cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    fi

    local command="" action="" word i
    for ((i = 1; i < cword; i++)); do
        word=${words[i]}
        [[ $word == -* ]] && continue
        if [[ -z $command ]]; then
            command=$word
        elif [[ -z $action ]]; then
            action=$word
        fi
    done

    local providers="codex antigravity claude gemini"
    case $command in
    "")
        COMPREPLY=($(compgen -W "status refresh history account antigravity --help --version" -- "$cur"))
        ;;
    status)
        COMPREPLY=($(compgen -W "--json --waybar --fresh --follow --help" -- "$cur"))
        ;;
    refresh)
        COMPREPLY=($(compgen -W "--help" -- "$cur"))
        ;;
    history)
        case $prev in
        --provider)
            COMPREPLY=($(compgen -W "$providers" -- "$cur"))
            return
            ;;
        --since)
            COMPREPLY=($(compgen -W "90m 24h 7d 30d" -- "$cur"))
            return
            ;;
        --account) return ;;
        esac
        COMPREPLY=($(compgen -W "--json --csv --provider --account --since --help" -- "$cur"))
        ;;
    account)
        case $prev in
        --name | --project) return ;;
        add) COMPREPLY=($(compgen -W "codex claude gemini" -- "$cur")); return ;;
        esac
        if [[ -z $action ]]; then
            COMPREPLY=($(compgen -W "list add rename remove --help" -- "$cur"))
        elif [[ $action == list ]]; then
            COMPREPLY=($(compgen -W "--json" -- "$cur"))
        elif [[ $action == add ]]; then
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W "--name --project" -- "$cur"))
            else
                COMPREPLY=($(compgen -d -- "$cur"))
            fi
        fi
        ;;
    antigravity)
        [[ -z $action ]] && COMPREPLY=($(compgen -W "connect disconnect --help" -- "$cur"))
        ;;
    esac
}
complete -F _quotaglass quotaglass
