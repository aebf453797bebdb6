# bash completion for quillvault

_quillvault() {
    local cur prev words cword
    if declare -F _init_completion >/dev/null; then
        _init_completion || return
    else
        cur=${COMP_WORDS[COMP_CWORD]}
        prev=${COMP_WORDS[COMP_CWORD - 1]}
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
    fi

    if [[ $cword -eq 1 ]]; then
        mapfile -t COMPREPLY < <(compgen -W 'p u Folderlock RightClickMenu SetNtfs8Dot3 --help -h --version' -- "$cur")
        return
    fi

    case ${words[1]} in
    p | u)
        if [[ $cword -eq 2 ]]; then
            local letters='-n -h -x'
            [[ ${words[1]} == u ]] && letters='-c -t -i'
            mapfile -t COMPREPLY < <(compgen -W "$letters" -- "$cur")
            return
        fi
        case $prev in
        --passfile)
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            return
            ;;
        --extpass)
            mapfile -t COMPREPLY < <(compgen -c -- "$cur")
            return
            ;;
        --close-after)
            return
            ;;
        esac
        local i
        for ((i = 2; i < cword; i++)); do
            # After "--" every word is a password or a folder.
            if [[ ${words[i]} == -- ]]; then
                mapfile -t COMPREPLY < <(compgen -d -- "$cur")
                return
            fi
        done
        local options='--passfile --extpass --progress --quiet --'
        # Only the modes that leave the folder open close it after a time.
        [[ ${words[1]} == u && ${words[2]} == -[ti] ]] && options+=' --close-after'
        if [[ $cur == --* ]]; then
            mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
        elif [[ $cur == -* ]]; then
            mapfile -t COMPREPLY < <(compgen -W "- -q $options" -- "$cur")
        else
            mapfile -t COMPREPLY < <(compgen -d -- "$cur")
        fi
        ;;
    Folderlock)
        [[ $cword -eq 2 ]] && mapfile -t COMPREPLY < <(compgen -d -- "$cur")
        ;;
    RightClickMenu)
        [[ $cword -eq 2 ]] && mapfile -t COMPREPLY < <(compgen -W '0 1' -- "$cur")
        ;;
    esac
} &&
    complete -o filenames -F _quillvault quillvault
