# SPDX-License-Identifier: MIT
# fish completion for quotaglass: its commands, their options and the values they take.

# The words typed so far that are neither options nor their values, the program left out.
function __quotaglass_arguments
    set -l words (commandline -opc)
    set -e words[1]
    set -l value 0
    for word in $words
        if test $value -eq 1
            set value 0
        else if contains -- $word --provider --account --since --name --project
            set value 1
        else if not string match -q -- '-*' $word
            echo $word
        end
    end
end

# Whether the arguments so far are exactly these.
function __quotaglass_at
    set -l arguments (__quotaglass_arguments)
    test "$arguments" = "$argv"
end

# Whether the arguments so far begin with these.
function __quotaglass_within
    set -l arguments (__quotaglass_arguments)
    for i in (seq (count $argv))
        test "$arguments[$i]" = "$argv[$i]"; or return 1
    end
end

# The added accounts' keys, each with its name, as the program itself lists them.
function __quotaglass_keys
    set -l program (commandline -opc)[1]
    for line in ($program account list 2>/dev/null)
        set -l fields (string split \t -- $line)
        if string match -qr '^[0-9a-f]{8}$' -- $fields[1]
            printf '%s\t%s (%s)\n' $fields[1] $fields[3] $fields[2]
        end
    end
end

complete -c quotaglass -f

complete -c quotaglass -n __quotaglass_at -a status -d 'The readings of the shown providers'
complete -c quotaglass -n __quotaglass_at -a refresh -d 'A refresh by the running tray application, or else one here'
complete -c quotaglass -n __quotaglass_at -a history -d 'The readings kept, oldest first'
complete -c quotaglass -n __quotaglass_at -a account -d 'List, add, rename or remove the sign-ins read'
complete -c quotaglass -n __quotaglass_at -a antigravity -d 'Connect or disconnect the status-line bridge of Antigravity CLI'
complete -c quotaglass -n __quotaglass_at -s v -l version -d 'Show the version'
complete -c quotaglass -n '__quotaglass_at; or __quotaglass_at status; or __quotaglass_at refresh; or __quotaglass_at history; or __quotaglass_at account; or __quotaglass_at antigravity' \
    -s h -l help -d 'Show the usage'

complete -c quotaglass -n '__quotaglass_at status' -l json -d 'One JSON object'
complete -c quotaglass -n '__quotaglass_at status' -l waybar -d 'One line of JSON for a status-bar module'
complete -c quotaglass -n '__quotaglass_at status' -l fresh -d 'Fetch even while the tray application runs'
complete -c quotaglass -n '__quotaglass_at status' -l follow -d 'Keep running and print the status at each change'

complete -c quotaglass -n '__quotaglass_at history' -l json -d 'One JSON object of rows'
complete -c quotaglass -n '__quotaglass_at history' -l csv -d 'Comma-separated values'
complete -c quotaglass -n '__quotaglass_at history' -l provider -x -a 'codex antigravity claude gemini' -d 'Only this provider'
complete -c quotaglass -n '__quotaglass_at history' -l account -x -a '(__quotaglass_keys)' -d 'Only this account'
complete -c quotaglass -n '__quotaglass_at history' -l since -x -a '90m 24h 7d 30d' -d 'How far back'

complete -c quotaglass -n '__quotaglass_at account' -a 'list add rename remove'
complete -c quotaglass -n '__quotaglass_at account list' -l json -d 'One JSON object'
complete -c quotaglass -n '__quotaglass_at account add' -a 'codex claude gemini'
complete -c quotaglass -n '__quotaglass_within account add; and test (count (__quotaglass_arguments)) -eq 3' \
    -a '(__fish_complete_directories (commandline -ct))'
complete -c quotaglass -n '__quotaglass_within account add' -l name -x -d 'The account name'
complete -c quotaglass -n '__quotaglass_within account add' -l project -x -d 'The Google Cloud project, for gemini'
complete -c quotaglass -n '__quotaglass_at account rename; or __quotaglass_at account remove' -a '(__quotaglass_keys)'

complete -c quotaglass -n '__quotaglass_at antigravity' -a 'connect disconnect'
