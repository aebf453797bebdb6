#compdef quillvault

local -a options
options=(
    '--passfile[read the password from the first line of a file]:password file:_files'
    '--extpass[take the password from a command'"'"'s first output line]:command:_command_names -e'
    '--progress[progress lines even when standard error is not a terminal]'
    '(-q --quiet)'{-q,--quiet}'[print nothing but errors]'
)

if (( CURRENT == 2 )); then
    _values 'command' \
        'p[protect a folder]' \
        'u[unprotect a folder]' \
        'Folderlock[open the windows on a folder]' \
        'RightClickMenu[add (1) or remove (0) the file-manager entry]' \
        'SetNtfs8Dot3[accepted for compatibility]' \
        '--help[show the help]' \
        '-h[show the help]' \
        '--version[show the version]'
    return
fi

case $words[2] in
p)
    if (( CURRENT == 3 )); then
        _values 'level' '-n[Normal: hides only]' '-h[High: fixed mask]' '-x[Highest: Blowfish]'
    else
        _arguments -s $options '*:folder:_files -/'
    fi
    ;;
u)
    if (( CURRENT == 3 )); then
        _values 'mode' '-c[complete]' '-t[temporary]' '-i[virtual drive]'
    elif [[ $words[3] == -[ti] ]]; then
        _arguments -s $options '--close-after[protect the folder again after some minutes]:minutes:' \
            '*:folder:_files -/'
    else
        _arguments -s $options '*:folder:_files -/'
    fi
    ;;
Folderlock)
    (( CURRENT == 3 )) && _files -/
    ;;
RightClickMenu)
    (( CURRENT == 3 )) && _values 'state' '1[add the entry]' '0[remove the entry]'
    ;;
esac
